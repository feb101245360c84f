// What the files of the password module share and nobody else needs: the
// way failures are told (log lines in the BBS, silence in pwkeep's tool
// mode) and the fatal end.
#pragma once

// Write to the events log, or to the errors log; nothing in tool mode.
void pw_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void pw_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// End the program with the "fail" exit code (never called in tool mode).
[[noreturn]] void pw_fatal();
// The DOS-style number of the last system error, for "err %d" messages.
int pw_errno();
