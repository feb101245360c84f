// The program's entry: start-up in its fixed order, then the mode the
// command line asks for.
#pragma once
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

// local_mode, when given, replaces the call that "local" starts (a test
// program uses it to drive the terminal alone).
int kobble_main(int argc, char** argv, void (*local_mode)() = nullptr);
