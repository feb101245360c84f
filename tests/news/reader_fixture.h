// A small news system for the join list and reader tests: forums in a
// throwaway directory, a caller logged in, and the caller's line faked so
// that the test types and reads what the caller would.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sections/news/forum.h"
#include "tests/support/fake_line.h"

class news_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Configure forums: the lines of one configuration file whose forums
  // keep their articles under root/news/<name>.
  void forums(const std::string& lines);
  // Articles first..last of a forum: "From: userN", "Subject: Topic N".
  void articles(const std::string& forum, long first, long last, int body_lines = 1);
  void article(const std::string& forum, long n, const std::string& text);
  void write_file(const std::string& relative, const std::string& text);
  void joinfile(const std::string& text);
  std::string joinfile_text();
  bool joinfile_exists();
  forum& named(const std::string& name);
  // Make a forum current as the command interpreter would.
  void select(const std::string& name);

  void type(const std::string& keys);
  // Run fn; false when it waited for input the test did not type.
  bool run(const std::function<void()>& fn);
  // Everything sent to the caller since the last call, carriage returns
  // removed.
  std::string seen();

  std::string root;

 private:
  memory_screen screen_;
};
