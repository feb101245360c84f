// A throwaway users root and a fake caller for the mail tests, and the
// mailbox files as the format says they must be byte for byte.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/mail/mailbox.h"
#include "tests/support/fake_line.h"

class mail_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& relative) const { return root + "/" + relative; }
  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;
  bool exists(const std::string& relative) const;
  std::string sent() { return caller.seen(); }

  // An account in the password file.
  void add_account(const std::string& name, int access = 10, const std::string& identity = "");

  // Append a letter of these bytes to owner's folder.
  int deliver(const std::string& owner, const std::string& letter, const std::string& folder = "mailbox");

  std::string root;
  memory_screen screen;
};

// The data file and the index file of a mailbox holding these letters.
std::string expected_data(const std::vector<std::string>& letters);
std::string expected_index(const std::vector<std::string>& letters);
