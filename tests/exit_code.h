// Tests of operations that may end the program or the call: run fn and
// return the exit code it ends the program with, or -1 when it returns
// normally. A call's end counts with the exit code it ends the program
// with (run_call would log off and hang up first).
#pragma once
#include "app/call.h"
#include "base/settings.h"
#include "platform/program_exit.h"

template <typename F>
int exit_code_of(F fn) {
  try {
    fn();
  } catch (const program_exit& e) {
    return e.code;
  } catch (const call_end& e) {
    return e.exit_code >= 0 ? e.exit_code : conf.exit;
  }
  return -1;
}

// The same, with the end of a call carried out as run_call does it
// (logging off, hanging up); for the tests that link the top layer.
template <typename F>
int call_exit_code_of(F fn) {
  return exit_code_of([&] {
    try {
      fn();
    } catch (const call_end& end) {
      finish_call(end);
    }
  });
}
