// What the line needs from the layers above it: the terminal's output, the
// end of a call, the sysop's keys, and the console keys of the wait for a
// call (cookies, logs, finger, the "_system" hooks, the schedule). Each
// hook has a working default at this level (text to the local screen,
// nothing done, "not available"); start-up points them at the real ones.
#pragma once
#include <string>

struct line_hook_table {
  // Show text to the caller and the local screen (term_write).
  void (*print)(const std::string& text);
  // End the call with a reason ("LOST", "IDLE"): log off, hang up, end the
  // program. Must not return.
  void (*end_call)(const char* reason);
  // The sysop key handler: the key when it was consumed, 0 for input.
  int (*sysop_key)(int key);
  // Forget the state of the previous call (before waiting for a new one).
  void (*clear_call_state)();
  // The schedule: true when an event is due (the program then ends with
  // the "cron" code).
  bool (*events_due)();
  // A console key of the wait (upper case), one of the table's letters that
  // reach other modules: ' ' a cookie, '?' the menu "console", 'C', 'P' and
  // 'F' (the "_system" hooks "chrome", "poll", "fax"), 'E' 'L' 'M' 'N' 'T'
  // 'U' a log, 'F' finger, 'V' the version. Unknown keys do nothing.
  void (*console_action)(int key);
  // Run a "_system" hook entry by name (foreign).
  void (*system_hook)(const char* entry);
};
extern line_hook_table line_hooks;
