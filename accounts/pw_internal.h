// What the files of the password module share and nobody else needs: the
// way failures are told (log lines in the BBS, silence in pwkeep's tool
// mode) and the fatal end.
#pragma once
#include <string>

#include "accounts/pwfile.h"

// Write to the events log, or to the errors log; nothing in tool mode.
void pw_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void pw_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// End the program with the "fail" exit code (never called in tool mode).
[[noreturn]] void pw_fatal();
// The DOS-style number of the last system error, for "err %d" messages.
int pw_errno();

// A point where a test can stop the program as if it were killed there
// (pw_stop_seam in accounts/pwfile.h).
inline void pw_fault_point(const char* where) { pw_stop_seam(where); }

// Make a file's data (pw_sync) or a directory's names (pw_sync_directory_of,
// the directory of the path) last through a power failure; true when done
// or when syncing is off (set_pw_sync).
bool pw_sync(int fd);
void pw_sync_directory_of(const std::string& path);

// Roll back an index update that a killed program left half done (see
// pw_index.cpp); 1 when one was rolled back, 0 when there was none, -1
// when the index cannot be opened for it.
int pw_index_settle();
