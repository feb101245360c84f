// The main() of a tool whose fatal errors end the program by throwing
// program_exit: run it, turn the exit into the process's exit code, and
// flush what was printed.
#pragma once
#include <cstdio>

#include "platform/program_exit.h"

inline int run_tool(int argc, char** argv, int (*run)(int, char**)) {
  int code;
  try {
    code = run(argc, argv);
  } catch (const program_exit& e) {
    code = e.code;
  }
  fflush(stdout);
  return code;
}
