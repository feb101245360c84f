// Opening and reading the text files messages live in.
//
// Message files come from outside (a news feed, an upload, a sysop's
// editor), so nothing here trusts them: a name that turns out to be a pipe,
// a terminal or a directory is refused instead of read or written (a pipe
// would hang the call), and lines are read in bounded pieces whatever their
// length or content.
#pragma once
#include <cstdio>
#include <string>

#include "platform/file_share.h"

// Open a plain file for reading ("r"). Fails (none) when it cannot be
// opened; *device is set when the name exists but is not a plain file.
file_ptr open_text_for_reading(const std::string& path, bool* device);
// Open for writing with an fopen mode ("w", "a", "ab", "r+", ...). With
// refuse_devices, a name that is not a plain file fails with *device set
// (a device is opened, never written). Opening never waits on a pipe.
file_ptr open_text_for_writing(const std::string& path, const char* mode, bool refuse_devices, bool* device);

// What the message code writes to the errors log when a device is named
// where a message file should be.
void log_device_refused();

// Reads a file in lines of at most `max` characters. A longer line comes
// back in pieces; starts_line tells whether the piece just read began a
// line. Each piece is cut at its first carriage return or line feed.
struct line_reader {
  FILE* f;
  size_t max;
  bool starts_line = true;
  bool next_starts_line = true;

  line_reader(FILE* file, size_t max_length) : f(file), max(max_length) {}
  // The next piece; false at the end of the file.
  bool next(std::string& out);
};
