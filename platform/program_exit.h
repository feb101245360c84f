// The ways out of the middle of a call: ending the program with an exit
// code, ending the call, and starting over at the login prompt. All are
// thrown so that every file closes and every lock is released on the way
// out; main() and run_call() are the only places that catch them.
#pragma once
#include <string>

struct program_exit {
  int code;
};

// The end of a call, carried out by run_call (app/call.h): log off with
// the reason, hang up, end the program with the exit code.
struct call_end {
  std::string reason;  // for the callers log; empty: the line drops without logging off
  int exit_code = -1;  // -1: the "exit" code of the static file
};

struct call_restart {
  bool fresh_entry = false;    // run the start of a call again (new caller number, "entry")
  std::string log_off_reason;  // log the caller off with it first; empty: nobody to log off
};

// The "fail" exit code in force. The static file may change it; fatal errors
// found before or while it is read use whatever value it has at that moment.
extern int fail_exit_code;

[[noreturn]] inline void end_program(int code) { throw program_exit{code}; }
[[noreturn]] inline void end_program_fail() { throw program_exit{fail_exit_code}; }

// End the call: logged off with the reason, then the line hangs up.
[[noreturn]] inline void end_call(const char* reason) { throw call_end{reason}; }
// Drop the line: hang up and end the program with the "exit" code, without
// the bookkeeping of logging off.
[[noreturn]] inline void drop_line() { throw call_end{}; }
