// A throwaway system for the shell tests: the static file, the data,
// password and index files, the directories the extern commands and the
// events use, one account ("fred", record 1), and fakes in the seams
// (caller's answers, dispatched lines, hang-ups) that record what happened.
#pragma once
#include "tests/exit_code.h"
#include <deque>
#include <string>
#include <vector>


struct shell_system {
  std::string root;

  explicit shell_system(const std::string& extra_static = "");
  ~shell_system();

  std::string path(const std::string& relative) const { return root + "/" + relative; }
  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content, int mode = 0644) const;
  bool exists(const std::string& relative) const;
  // A script in the "bin" directory.
  void script(const std::string& name, const std::string& body) const;
  // Log fred in (a copy of record 1 becomes the current user).
  void log_in(int access = 5, int privilege = 5, const char* group = "");
  // What the caller saw since the last call.
  std::string shown();
};

// What the seams were asked to do.
extern std::deque<std::string> answers;      // lines the caller will type
extern std::vector<std::string> dispatched;  // command lines run
extern std::vector<std::string> hangups;     // one entry per hang-up: the files in bin then
