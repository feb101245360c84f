// File names as DOS matched them: without regard to case. Texts, menus and
// programs copied from a DOS system keep their capital names, while the
// configuration and the callers name them as they please.
#pragma once
#include <string>

// Something (a file, a directory, a device) exists under this path.
bool file_exists(const std::string& path);

// A name that does not exist as written is looked up without regard to
// case in its directory: path when it exists, else the matching entry,
// else path unchanged.
std::string file_in_any_case(const std::string& path);
