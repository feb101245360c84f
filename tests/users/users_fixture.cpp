/*
 * Gives each Users test a fresh temporary directory whose admin folder holds a password file of
 * one header record and an index of one zeroed node, and removes the directory afterwards. Helpers
 * read and write files relative to that directory, decode the index into nodes and collect the
 * keys of a walk. add_account calls newpw, addpw and savepw in that order. make_node and describe
 * build and print nodes whose keys start at slot 1.
 */
#include "users_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/settings.h"
#include "platform/file_share.h"

void Users::SetUp() {
  char tmpl[] = "/tmp/kobble-users-XXXXXX";
  root = mkdtemp(tmpl);
  mkdir((root + "/admin").c_str(), 0755);
  conf = settings{};
  conf.kobble = root;
  // Fatal errors exit with this code, which the tests expect to be 100. derive_paths must come
  // after conf.kobble is set, so that the file paths point into the temporary directory.
  conf.fail = 100;
  derive_paths();
  uint8_t header[pwrec_size];
  encode_pw_header(header, false);
  write("admin/password", std::string(reinterpret_cast<char*>(header), sizeof header));
  write("admin/index", std::string(pwnode_size, '\0'));
  set_pw_tool_mode(false);
  set_file_sharing(false);
  set_pw_sync(false);  // thousands of updates; the crash tests turn it on
}

// Closes whatever a test left open and resets the global modes before the directory is removed.
// Sync is turned back on here, though SetUp turns it off.
void Users::TearDown() {
  if (pw_index_open()) closepw();
  closepwfile();
  set_pw_tool_mode(false);
  set_file_sharing(false);
  set_pw_sync(true);
  std::filesystem::remove_all(root);
}

std::string Users::read(const std::string& relative) const {
  std::ifstream in(root + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Users::write(const std::string& relative, const std::string& content) const {
  std::ofstream out(root + "/" + relative, std::ios::binary | std::ios::trunc);
  out << content;
}

int Users::add_account(const std::string& name) {
  // The slot comes first, so that the index entry and the saved record carry the same number. The
  // name is cut so it fits pw_name with its NUL.
  int recno = newpw();
  EXPECT_GT(recno, 0);
  pwrec rec;
  strncpy(rec.pw_name, name.c_str(), sizeof rec.pw_name - 1);
  rec.pw_recno = recno;
  std::string key = name;
  EXPECT_EQ(addpw(key, recno), 0) << name;
  EXPECT_TRUE(savepw(rec));
  return recno;
}

std::vector<pwnode> Users::nodes() const {
  std::string bytes = read("admin/index");
  // The integer division drops a trailing partial node.
  std::vector<pwnode> out(bytes.size() / pwnode_size);
  for (size_t i = 0; i < out.size(); ++i)
    decode_pwnode(reinterpret_cast<const uint8_t*>(bytes.data() + i * pwnode_size), out[i]);
  return out;
}

std::vector<std::string> Users::walk_names() {
  std::vector<std::string> names;
  EXPECT_EQ(walkpw_keys([&](const std::string& key, int) {
              names.push_back(key);
              return 0;
            }),
            0);
  return names;
}

pwnode make_node(int parent, const std::vector<std::string>& keys, const std::vector<int>& data,
                 const std::vector<int>& sons) {
  pwnode n;
  n.parent = parent;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Key and data i go to slot i+1. Slot 0 holds no key, only son[0], the son before the first
    // key.
    strncpy(n.key[i + 1], keys[i].c_str(), pwkey_size - 1);
    n.data[i + 1] = data[i];
  }
  for (size_t i = 0; i < sons.size(); ++i) n.son[i] = sons[i];
  return n;
}

std::string describe(const pwnode& node) {
  std::ostringstream out;
  out << "parent " << node.parent << ":";
  for (int i = 0; i < pwnode_slots; ++i) {
    out << " [" << node.son[i] << " '" << std::string(node.key[i], strnlen(node.key[i], pwkey_size)) << "' "
        << node.data[i] << "]";
  }
  return out.str();
}
