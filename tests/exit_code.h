// Tests of operations that may end the program: run fn and return the exit
// code it ends the program with, or -1 when it returns normally.
#pragma once
#include "platform/program_exit.h"

template <typename F>
int exit_code_of(F fn) {
  try {
    fn();
  } catch (const program_exit& e) {
    return e.code;
  }
  return -1;
}
