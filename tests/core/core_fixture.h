// A throwaway system directory for the core tests: a static file, the data
// file, an empty password file and index.
#pragma once
#include "tests/exit_code.h"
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
