// The life of one call: the call state, the caller number from the system
// data file, the end of a call and the bookkeeping of logging off.
//
// One run of the program serves one call. A call ends by end_call(), which
// never returns (it throws program_exit); the login command and some sysop
// keys start over at the login prompt (they throw call_restart, caught by
// run_call). Either way, files close and locks drop on the way out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "users/pwrec.h"

// State of the call in progress; reset by assigning a fresh one.
struct call_state {
  pwrec_ptr cur_user;
  // cur_user as this call last read or wrote it: what differs from it is
  // what the call changed, and only that is written back (save_cur_user).
  pwrec cur_user_read;
  int64_t login_time = 0;
  std::string login_time_text;  // "HH:MM" of the login
  int cmd_count = 0;
  std::string connect_text;     // at most 5 characters, for the callers log
  int posts = 0;                // postings of this call
  int minutes_earlier = 0;      // minutes used earlier today, set at login
  bool sysop_mode = false;
  int privilege = 0;            // the privilege copy of the account
  int level_class = 0;          // 0..9 from the access level
  char protocol = 'X';          // transfer protocol letter
  int time_left = 0;            // minutes left at login
  bool page_flag = false;
};
extern call_state call;

// What survives every reset of the call state for the whole run.
struct run_state {
  int captive = 0;
  int time_limit_override = 0;  // minutes from "limit", 0 for none
  long connect_speed = 0;       // N of "online N"; 0 on the console
  std::string preset_name;      // name given to run_call; login empties it
  bool restart_saved = false;
};
extern run_state run;

// The line flags; the serial driver sets them when a line is opened.
struct line_flags {
  bool local_only = true;
  bool ignore_carrier = true;
  long line_speed = 0;
};
extern line_flags line;

// "con" for the local console, "com<device>" for a serial line.
std::string line_name();

// The shared system data file "data".
struct system_data_t {
  long caller_number = 0;
  long message_counter = 0;
  std::string last_caller;
};
extern system_data_t system_data;

enum data_flags { take_caller_number = 1, take_message_number = 2, record_last_caller = 4 };

// Read the data file at start-up; "kobble -- error reading %s file" and the
// "fail" exit when it cannot be opened.
void read_system_data();
void update_data_file(int flags);

// Home directory of an account: the "user" root and the first 8 characters
// of the login name.
std::string home_dir(const std::string& login_name);
// The logged-in caller's login name and home directory; empty before login.
std::string caller_login();
std::string caller_home();

// The exit code a call ends with ("exit", or "queued" once something was
// handed to the UUCP transport).
void mark_queued();

// Drop the line: hang up and end the program with the "exit" code, without
// the bookkeeping of logging off.
[[noreturn]] void drop_line();

[[noreturn]] void run_call(std::optional<std::string> name);
[[noreturn]] void end_call(const char* reason);
void log_off(const char* reason);
// The login command: refused in captive mode, otherwise logs off with "IN"
// and restarts at the login prompt.
void login_command();
