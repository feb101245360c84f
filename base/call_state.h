// The state of one call that every layer reads: the caller and the call's
// values, what lasts for the whole run, the line values, the system data
// file and the home directories.
//
// The life of the call (login, the command loop, logging off) is the top's
// business (app/call.h). Below it a call ends by throwing: end_call() and
// drop_line() of platform/program_exit.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/pwrec.h"
#include "platform/program_exit.h"

// State of the call in progress; reset by assigning a fresh one.
struct call_state {
  pwrec_ptr cur_user;
  // cur_user as this call last read or wrote it: what differs from it is
  // what the call changed, and only that is written back (save_cur_user).
  pwrec cur_user_read;
  int64_t login_time = 0;
  std::string login_time_text;  // "HH:MM" of the login
  int cmd_count = 0;
  std::string connect_text;  // at most 5 characters, for the callers log
  int posts = 0;             // postings of this call
  int minutes_earlier = 0;   // minutes used earlier today, set at login
  bool sysop_mode = false;
  int privilege = 0;    // the privilege copy of the account
  int level_class = 0;  // 0..9 from the access level
  char protocol = 'X';  // transfer protocol letter
  int time_left = 0;    // minutes left at login
  bool page_flag = false;
  std::string prompt;  // the prompt template; login sets the "prompt" setting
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
extern run_state this_run;

// The line flags; the serial driver sets them when a line is opened.
struct line_flags {
  bool local_only = true;
  bool ignore_carrier = true;
  long line_speed = 0;
};
extern line_flags caller_line;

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
// "name (identity)", the last caller of the data file.
std::string last_caller_text(const pwrec& rec);

// Home directory of an account: the "user" root and the first 8 characters
// of the login name.
std::string home_dir(const std::string& login_name);
// The logged-in caller's login name and home directory; empty before login.
std::string caller_login();
std::string caller_home();

// The exit code a call ends with ("exit", or "queued" once something was
// handed to the UUCP transport).
void mark_queued();

// Everything that lives for one call back to its state before the call:
// the call state and every module's per-call state registered below.
// run_call uses it for each new caller and at the login restart; test
// fixtures use it to start clean.
void reset_for_new_call();

// A module registers its per-call state once, next to its definition:
//   const bool prompt_resets = per_call_state(prompt_template);
// The variable's value at registration is what each new call starts from.
// A module whose per-call state is part of a larger struct registers a
// function instead (on_new_call).
bool on_new_call(std::function<void()> reset);
template <typename T>
bool per_call_state(T& var) {
  return on_new_call([&var, initial = var] { var = initial; });
}
