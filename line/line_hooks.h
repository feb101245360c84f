// What the wait for a call needs from the layers above the line: the
// schedule, and the console keys that reach other modules (cookies, logs,
// finger, the version, the "_system" hooks). Each hook has a default that
// does nothing; app/wiring.cpp points them at the real ones.
#pragma once

struct line_hook_table {
  // The schedule: true when an event is due (the program then ends with
  // the "cron" code).
  bool (*events_due)();
  // A console key of the wait (upper case) that reaches other modules: ' '
  // a cookie, '?' the menu "console", 'C' and 'P' the "_system" hooks
  // "chrome" and "poll", 'E' 'L' 'M' 'N' 'T' 'U' a log, 'F' finger, 'V'
  // the version.
  void (*console_action)(int key);
  // Run a "_system" hook entry by name (foreign).
  void (*system_hook)(const char* entry);
};
extern line_hook_table line_hooks;
