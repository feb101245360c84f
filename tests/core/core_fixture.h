// A throwaway system directory for the core tests: a static file, the data
// file, an empty password file and index.
#pragma once
#include <string>

struct temp_system {
  std::string root;
  std::string static_path;

  temp_system();
  ~temp_system();
  // Write the static file with these lines after the required keys.
  void write_static(const std::string& extra = "", bool with_required = true);
  // Read and derive settings as start-up does.
  void load(const std::string& extra = "");
  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;
};

// Run fn and return the exit code it ends the program with, or -1 when it
// returns normally.
template <typename F>
int exit_code_of(F fn);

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
