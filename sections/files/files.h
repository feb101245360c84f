// The files section: file areas, listing and choosing files, and the
// transfers to and from the caller with the protocol programs.
//
// The rest of the system calls the files section through these operations
// only.
#pragma once
#include <string>

#include "term/line_input.h"

// The files command of the prompt.
void files_command(const command_line& line);

// Send a file to the caller, or receive one from the caller into path,
// with the caller's transfer protocol; true when the transfer succeeded.
bool send_file(const std::string& path);
bool receive_file(const std::string& path);
// The news reader's download: send the file, with the section's checks.
void download_file(const std::string& path);

// List the files matching a pattern (since 0: no date limit).
void list_files(const std::string& pattern, long since);
// Change the current directory with the area checks; 0, or -1 (said).
// The path may begin with an area's name from the dirs file, or "~" for
// the caller's home directory.
int area_enter(const std::string& path);

// The section's file-name rule: no paths outside sysop mode, a small set
// of characters, no devices, and for everyone no word beginning with "-"
// (names go on to other programs, which would read it as an option).
// Shows its own message when it refuses.
bool check_filename(const std::string& name);
