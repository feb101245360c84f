// A caller at the line editor: a throwaway system directory, an account
// logged in on a remote line, and that line faked so that the test types
// what the caller types and reads what the caller sees.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/fake_line.h"

class line_editor_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Keys typed, in order; "\n" is the Return key.
  void type(const std::string& keys);
  // Drop what was typed and not read.
  void forget_typed();
  // Run fn; false when it waited for input that was not typed.
  bool run(const std::function<void()>& fn);
  // Everything shown to the caller since the last call.
  std::string seen();

  std::string home() const { return root + "/users/sam"; }
  void write_file(const std::string& path, const std::string& text) const;
  std::string read_file(const std::string& path) const;
  // The extern file "_editors" with one entry, "fake", running this shell
  // script with the work file as $1; the caller's editor becomes "fake".
  void external_editor(const std::string& script);
  // The buffer's lines joined with line feeds.
  std::string buffer_text() const;

  std::string root;

 private:
  memory_screen screen_;
};
