// The door's log, "door" in the system's admin directory: one line per
// event (the door starting and stopping, every connection with its
// protocol, address and node, and how it ended). Appended line by line so
// that a log rotation between two lines loses nothing.
#pragma once

#include <string>

void door_log_open(const std::string& path);
// printf-style; the time stamp and the newline are added. Control
// characters in the result are shown as "?".
void door_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
