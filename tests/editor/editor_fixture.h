// A throwaway system directory and a fake terminal for the message tests:
// what the caller would see is collected in `fake.out` (and line by line in
// `fake.lines`), answers to prompts and to the more question are scripted.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

struct fake_terminal {
  std::string out;                  // everything shown
  std::vector<std::string> lines;   // the lines shown with paging
  std::deque<std::string> answers;  // typed lines, in order
  std::vector<std::string> prompts, carries;
  std::deque<bool> more_answers;  // the more question; true once they run out
  int more_asked = 0;
  int page_length = 1000;
  int interrupt_at = -1;  // the paged line (0-based) the caller stops with a blank
};
extern fake_terminal fake;

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  std::string errors() const { return read("admin/errors"); }

  std::string dir;
  std::string notices;
};
