// Fakes for the terminal tests: the caller's line (what the caller types,
// what reaches the caller), a local keyboard fed through a pipe, a local
// screen kept in memory, and a throwaway system directory.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/pwrec.h"
#include "tests/exit_code.h"
#include "tests/support/fake_line.h"

class term_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A call on the line (the fake caller) or on the console (keys through a
  // pipe, the screen in memory).
  void remote_call();
  void local_call();
  void type(const std::string& keys);   // the caller types
  void press(const std::string& keys);  // keys at the local keyboard
  void press_key(int code);             // an extended key
  void end_keyboard();                  // nobody types at the console any more
  std::string screen();                 // what the local screen shows so far
  std::string sent() const { return caller.received; }
  void write_file(const std::string& relative, const std::string& content);
  pwrec& log_in(const char* name);
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  memory_screen screen_;
  int keys_[2] = {-1, -1};
};
