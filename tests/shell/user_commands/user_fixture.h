// A throwaway system for the user command tests: the static file, the
// data, password and index files and the usual directories; accounts made
// to measure; a caller on a fake line (what the caller types, what reaches
// the caller) and a local screen kept in memory.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/pwrec.h"
#include "tests/support/fake_line.h"

class user_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Static file lines added before the system is read (set them in the
  // test's constructor or call reload() afterwards).
  void reload(const std::string& extra_static);

  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // Add an account (record numbers from 1) and return a copy as stored.
  pwrec add_account(const std::string& name, int access, int privilege, const std::string& identity = "",
                    const std::function<void(pwrec&)>& adjust = nullptr);
  // Log an account in: it becomes the current user, with the call values
  // the login derives.
  pwrec& log_in(const std::string& name);
  pwrec stored(const std::string& name);

  // The caller types (a carriage return ends each line given to type_lines).
  void type(const std::string& keys);
  void type_lines(std::initializer_list<std::string> lines);
  // Run a command line through the interpreter's dispatch and return what
  // the caller saw (carriage returns removed). A call that ends (end_call,
  // or the caller's typed lines running out) is caught: exit_code tells
  // its exit code.
  std::string run(const std::string& line);
  std::string shown();   // what the caller saw since the last look
  std::string screen();  // the local screen since the start
  int exit_code = -1;    // of the last run that ended the call, -1 if none

 private:
  std::string root_;
  memory_screen screen_;
  std::string cwd_;
};
