// The two ways out of the middle of a call: ending the program with an exit
// code, and starting over at the login prompt. Both are thrown so that every
// file closes and every lock is released on the way out; main() and run_call()
// are the only places that catch them.
#pragma once

struct program_exit {
  int code;
};

struct call_restart {
  bool fresh_entry = false;  // run the start of a call again (new caller number, "entry")
};

// The "fail" exit code in force. The static file may change it; fatal errors
// found before or while it is read use whatever value it has at that moment.
extern int fail_exit_code;

[[noreturn]] inline void end_program(int code) { throw program_exit{code}; }
[[noreturn]] inline void end_program_fail() { throw program_exit{fail_exit_code}; }
