// A small text file read whole, without the stream machinery (whose first
// use costs a start-up a locale's worth of set-up).
#pragma once
#include <string>

// False when the file cannot be opened or read; `text` then holds what was
// read before the error.
bool read_whole_file(const std::string& path, std::string& text);
