// The program's entry: start-up in its fixed order, then the mode the
// command line asks for.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The words of "online N [limit M] [name]" (args[0] is "online").
struct online_args {
  long speed = 0;
  bool limited = false;
  int limit = 0;
  std::optional<std::string> name;
};
online_args parse_online(const std::vector<std::string>& args);

int kobble_main(int argc, char** argv);
// The start-up in its fixed order, then body in place of the mode of the
// command line, then the tidy end; the exit code. A program that drives
// the terminal alone (a test program) runs its loop so.
int run_started(const std::function<int()>& body);
