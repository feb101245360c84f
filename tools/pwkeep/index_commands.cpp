// pwkeep's index commands: rebuild the index from the password file, check
// the two against each other, and the test commands add, delete and dump.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/settings.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

// The longest name index takes from a record: the name field's width. A
// name that fills it has no NUL, and reading on would show the start of the
// password field (in the clear in records of the previous release).
constexpr size_t index_name_length = sizeof pwrec::pw_name;

void open_password_file(record_file& pw) {
  if (!pw.open(conf.paths.password)) {
    fail_system(2, conf.paths.password);
  }
}

void index_accuracy_check(const record_file& pw, int& errors) {
  printf("pwkeep: Performing index accuracy check..\n");
  int result = walkpw_keys([&](const std::string& key, int recno) {
    if (recno < 1 || recno >= pw.records()) {
      ++errors;
      printf("Account \"%s\": FILE DAMAGED (record %d is past end)\n", key.c_str(), recno);
      return 0;
    }
    uint8_t bytes[pwrec_defined];
    if (pw.read(recno, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
      ++errors;
      show_system_error("verify");
      return 0;
    }
    // The key is the lower-case form of the name.
    std::string name = record_name(bytes);
    if (strcasecmp(key.c_str(), name.c_str()) != 0) {
      ++errors;
      printf("%s != %s: MISMATCH (record %d)\n", key.c_str(), name.c_str(), recno);
    }
    return 0;
  });
  if (result < 0) fail(1, "pwkeep: Error %d\n", result);
}

void index_presence_check(const record_file& pw, int& errors) {
  printf("pwkeep: Performing index presence check..\n");
  // Open once for all the lookups (a failure shows in the first lookup).
  bool held = openpw("rb") == 0;
  for (int n = 1; n < pw.records(); ++n) {
    uint8_t bytes[pwrec_defined];
    if (pw.read(n, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
      ++errors;
      show_system_error("verify");
      continue;
    }
    std::string name = record_name(bytes);
    if (name.empty()) continue;
    std::string key = name;
    int found = findpw(key);
    if (found <= 0) {
      ++errors;
      printf("%03d: Cannot locate \"%s\", code %d\n", n, name.c_str(), lookup_code(found));
    }
  }
  if (held) closepw();
}

}  // namespace

// A password file of more records than the classic index can number gets
// the wide index. The index stays open from the first insert to the last.
void cmd_index(const args&) {
  record_file pw;
  open_password_file(pw);
  printf("pwkeep: Building index..\n");
  bool wide = pw.records() - 1 > pw_classic_highest;
  if (wide)
    printf("pwkeep: %d records are more than %d: building the wide index\n", pw.records() - 1, pw_classic_highest);
  if (!newindex(wide)) {
    fail_system(1, conf.paths.index);
  }
  if (int code = openpw("r+b"); code < 0) fail(1, "pwkeep: Error %d\n", code);
  for (int n = 1; n < pw.records(); ++n) {
    uint8_t bytes[index_name_length + 1];
    if (pw.read(n, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) break;
    std::string name = record_name(bytes, index_name_length);
    if (name.empty()) {
      printf("%04d ++ SKIPPED (deleted): _%s\n", n, record_name(bytes + 1, index_name_length - 1).c_str());
      continue;
    }
    printf("%04d %s\n", n, name.c_str());
    // A name that cannot go into the index (a second account of the same
    // name, one too long for a key) would otherwise vanish unnoticed.
    std::string key = name;
    if (int code = addpw(key, n); code < 0) printf("     \"%s\" not indexed, code %d\n", name.c_str(), code);
  }
  closepw();
  pw.warn_partial_tail();
  printf("pwkeep: Index complete..\n");
}

void cmd_check(const args&) {
  record_file pw;
  open_password_file(pw);
  int errors = 0;
  index_accuracy_check(pw, errors);
  index_presence_check(pw, errors);
  pw.warn_partial_tail();
  if (errors)
    printf("pwkeep: %d error(s) were encountered\n", errors);
  else
    printf("pwkeep: All checks were successful\n");
}

void cmd_add(const args& a) {
  printf("pwkeep: Warning, this is just a test function..\n");
  if (a.size() < 2) fail(1, "pwkeep: add needs a name and a record number\n");
  std::string name = a[0];
  int recno = atoi(a[1].c_str());
  printf("pwkeep: Adding \"%s\" with key %d\n", name.c_str(), recno);
  if (int code = addpw(name, recno); code < 0) fail(1, "pwkeep: Error %d\n", code);
}

void cmd_delete(const args& a) {
  printf("pwkeep: Warning, this is just a test function..\n");
  for (const std::string& word : a) {
    std::string name = word;
    int code = deletepw(name);
    if (code >= 0)
      printf("%s: deleted\n", name.c_str());
    else
      printf("%s: not found (code %d)\n", name.c_str(), code);
  }
}

void cmd_dump(const args&) {
  if (int code = openpw("rb"); code < 0) fail(1, "pwkeep: Error %d\n", code);
  int count = pwnode_count();
  int failure = 0;
  for (int n = 0; n < count; ++n) {
    pwnode node;
    if ((failure = readnode(n, node)) < 0) break;
    printf("Node %d, leaves: %d, parent: %d\n", n, pwnode_leaves(node), node.parent);
    for (int i = 0; i < pwnode_slots; ++i) {
      char key[pwkey_size + 1] = {};
      std::copy(node.key[i], node.key[i] + pwkey_size, key);
      printf("  leaf(%d) key(%s) son(%d) data(%d)\n", i, key, node.son[i], node.data[i]);
    }
  }
  closepw();
  if (failure < 0) fail(1, "pwkeep: Error %d\n", failure);
}
