// A throwaway admin directory with a fresh password file (header only) and
// an empty index, and the settings the password module reads pointed at it.
#pragma once
#include "tests/exit_code.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/pwfile.h"

class Users : public ::testing::Test {
 protected:
  std::string root;

  void SetUp() override;
  void TearDown() override;

  std::string read(const std::string& relative) const;
  void write(const std::string& relative, const std::string& content) const;
  std::string events() const { return read("admin/events"); }
  std::string errors() const { return read("admin/errors"); }

  // Append an account record named `name` and index it; its record number.
  int add_account(const std::string& name);
  // All nodes of the index file, decoded.
  std::vector<pwnode> nodes() const;
  // Every key of the index in walk order.
  std::vector<std::string> walk_names();
};


// A node built from its keys and record numbers (slots 1..), with sons
// (slots 0..) and a parent, for comparing with what is on disk.
pwnode make_node(int parent, const std::vector<std::string>& keys, const std::vector<int>& data,
                 const std::vector<int>& sons = {});
std::string describe(const pwnode& node);
