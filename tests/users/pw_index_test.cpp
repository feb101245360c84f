// The index: the exact nodes the B-tree algorithms write, lookups, deletion
// with successor replacement, the walk, and damaged files.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "base/settings.h"

#include "accounts/pwfile.h"
#include "users_fixture.h"

namespace {

std::string name_of(int i) {
  char buf[8];
  snprintf(buf, sizeof buf, "u%02d", i);
  return buf;
}

std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(name_of(i));
  return out;
}

std::vector<int> numbers(int from, int to, int step = 1) {
  std::vector<int> out;
  for (int i = from; i <= to; i += step) out.push_back(i);
  return out;
}

std::string bytes_of(const pwnode& n) {
  uint8_t buf[pwnode_size];
  encode_pwnode(n, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

// The index file must hold exactly these nodes, byte for byte.
void expect_index(const std::vector<pwnode>& actual, const std::vector<pwnode>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(bytes_of(actual[i]), bytes_of(expected[i]))
        << "node " << i << "\n  is    " << describe(actual[i]) << "\n  wants " << describe(expected[i]);
}

int add(const std::string& name, int recno) {
  std::string key = name;
  return addpw(key, recno);
}
int find(const std::string& name) {
  std::string key = name;
  return findpw(key);
}
int del(const std::string& name) {
  std::string key = name;
  return deletepw(key);
}

}  // namespace

TEST_F(Users, EmptyIndexFindsNothingAndFirstAddGoesToSlotOneOfTheRoot) {
  EXPECT_EQ(find("alice"), 0);
  EXPECT_TRUE(walk_names().empty());
  EXPECT_EQ(add("alice", 7), 0);
  expect_index(nodes(), {make_node(0, {"alice"}, {7})});
  EXPECT_EQ(find("alice"), 7);
}

TEST_F(Users, TenthKeySplitsTheRootIntoNodesOneAndTwo) {
  const char* order[] = {"delta", "alpha", "india", "charlie", "golf", "bravo", "hotel", "echo", "foxtrot"};
  for (int i = 0; i < 9; ++i) ASSERT_EQ(add(order[i], i + 1), 0);
  ASSERT_EQ(nodes().size(), 1u);
  ASSERT_EQ(add("juliet", 10), 0);
  expect_index(nodes(), {
                            make_node(0, {"echo"}, {8}, {1, 2}),
                            make_node(0, {"alpha", "bravo", "charlie", "delta"}, {2, 6, 4, 1}),
                            make_node(0, {"foxtrot", "golf", "hotel", "india", "juliet"}, {9, 5, 7, 3, 10}),
                        });

  // Filling node 2 and adding one more splits it under the root: the new
  // node is appended as node 3 and the median moves up.
  for (const char* n : {"kilo", "lima", "mike", "november"}) ASSERT_EQ(add(n, 11), 0);
  ASSERT_EQ(add("oscar", 12), 0);
  expect_index(nodes(), {
                            make_node(0, {"echo", "juliet"}, {8, 10}, {1, 2, 3}),
                            make_node(0, {"alpha", "bravo", "charlie", "delta"}, {2, 6, 4, 1}),
                            make_node(0, {"foxtrot", "golf", "hotel", "india"}, {9, 5, 7, 3}),
                            make_node(0, {"kilo", "lima", "mike", "november", "oscar"}, {11, 11, 11, 11, 12}),
                        });
}

// Fifty names added in order: the root fills with every fifth name and is
// split a second time while the fiftieth goes in; its halves go to the end
// of the file and their sons get them as parents.
TEST_F(Users, SecondRootSplitMovesTheOldRootToTheEndAndReparentsItsSons) {
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(add(name_of(i), i), 0) << i;
  std::vector<pwnode> want;
  want.push_back(make_node(0, {"u25"}, {25}, {11, 12}));
  for (int leaf = 1; leaf <= 10; ++leaf) {
    int first = 5 * leaf - 4;
    int last = leaf == 10 ? 50 : first + 3;
    want.push_back(make_node(leaf <= 5 ? 11 : 12, names(first, last), numbers(first, last)));
  }
  want.push_back(make_node(0, {"u05", "u10", "u15", "u20"}, {5, 10, 15, 20}, {1, 2, 3, 4, 5}));
  want.push_back(make_node(0, {"u30", "u35", "u40", "u45"}, {30, 35, 40, 45}, {6, 7, 8, 9, 10}));
  expect_index(nodes(), want);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(find(name_of(i)), i);
}

TEST_F(Users, NamesAreOneKeyInAnyCaseAndTheCallersBufferIsLowered) {
  std::string name = "MixedCase";
  ASSERT_EQ(addpw(name, 3), 0);
  EXPECT_EQ(name, "mixedcase");
  std::string upper = "MIXEDCASE";
  EXPECT_EQ(findpw(upper), 3);
  EXPECT_EQ(upper, "mixedcase");
  EXPECT_EQ(add("mixedCASE", 4), pw_key_exists);
  EXPECT_NE(errors().find("addpw: PW key already exists, mixedcase"), std::string::npos);
}

TEST_F(Users, DeletingAKeyOfAnInternalNodeTakesItsSuccessor) {
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(add(name_of(i), i), 0);
  EXPECT_EQ(del("u25"), 0);  // found in the root
  std::vector<pwnode> after = nodes();
  EXPECT_EQ(bytes_of(after[0]), bytes_of(make_node(0, {"u26"}, {26}, {11, 12})));
  EXPECT_EQ(bytes_of(after[6]), bytes_of(make_node(12, {"u27", "u28", "u29"}, {27, 28, 29})));
  EXPECT_EQ(del("u10"), 11);  // an internal node below the root
  EXPECT_EQ(find("u25"), 0);
  EXPECT_EQ(find("u10"), 0);
  for (int i = 1; i <= 50; ++i) {
    if (i == 25 || i == 10) continue;
    EXPECT_EQ(find(name_of(i)), i) << i;
  }
  EXPECT_EQ(del("u25"), pw_key_not_found);
  EXPECT_NE(errors().find("deletepw: PW key not found, u25"), std::string::npos);
}

// When the leftmost leaf below a key has been emptied, the successor is the
// first key that is really there; the tree stays searchable.
TEST_F(Users, DeletingOverAnEmptiedSuccessorLeafKeepsTheTreeWhole) {
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(add(name_of(i), i), 0);
  for (int i = 26; i <= 29; ++i) ASSERT_GE(del(name_of(i)), 0);  // empties node 6
  ASSERT_EQ(del("u25"), 0);
  std::vector<pwnode> after = nodes();
  EXPECT_EQ(bytes_of(after[0]), bytes_of(make_node(0, {"u30"}, {30}, {11, 12})));
  EXPECT_EQ(bytes_of(after[12]),
            bytes_of(make_node(0, {"u31", "u35", "u40", "u45"}, {31, 35, 40, 45}, {6, 7, 8, 9, 10})));
  std::vector<std::string> want;
  for (int i = 1; i <= 50; ++i) {
    if (i < 25 || i > 29) want.push_back(name_of(i));
  }
  EXPECT_EQ(walk_names(), want);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(find(name_of(i)), (i >= 25 && i <= 29) ? 0 : i) << i;

  // Empty the whole right half, then delete the root's key: nothing is left
  // to its right, so the key goes together with that empty subtree.
  for (int i = 30; i <= 50; ++i) ASSERT_GE(del(name_of(i)), 0) << i;
  for (int i = 1; i <= 24; ++i) ASSERT_EQ(find(name_of(i)), i);
  EXPECT_EQ(walk_names(), names(1, 24));
}

TEST_F(Users, DeletingEveryKeyLeavesTheNodesAndAddingAgainReusesThem) {
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(add(name_of(i), i), 0);
  size_t count = nodes().size();
  for (int i = 60; i >= 1; i -= 2) ASSERT_GE(del(name_of(i)), 0) << i;
  for (int i = 1; i <= 60; i += 2) ASSERT_GE(del(name_of(i)), 0) << i;
  EXPECT_TRUE(walk_names().empty());
  EXPECT_EQ(nodes().size(), count);
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(find(name_of(i)), 0);
  for (int i = 60; i >= 1; --i) ASSERT_EQ(add(name_of(i), 100 + i), 0) << i;
  EXPECT_EQ(walk_names(), names(1, 60));
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(find(name_of(i)), 100 + i);
}

TEST_F(Users, WalkGivesAccountsInOrderAndStopsInsideABatch) {
  for (int i = 40; i >= 1; --i) add_account(name_of(i));
  std::vector<std::string> seen;
  int result = walkpw([&](pwrec& rec) {
    seen.push_back(rec.pw_name);
    // The index is closed while visitors run: they may use it.
    std::string me = rec.pw_name;
    EXPECT_EQ(findpw(me), rec.pw_recno);
    return seen.size() == 20 ? 5 : 0;
  });
  EXPECT_EQ(result, 5);
  EXPECT_EQ(seen, names(1, 20));
  seen.clear();
  EXPECT_EQ(walkpw([&](pwrec& rec) {
              seen.push_back(rec.pw_name);
              return 0;
            }),
            0);
  EXPECT_EQ(seen, names(1, 40));
}

TEST_F(Users, NamesThatCannotBeKeysAreRefusedAndNothingIsWritten) {
  std::string before = read("admin/index");
  for (std::string bad : {std::string("twelvechars1"), std::string("a-much-longer-name"), std::string()}) {
    EXPECT_EQ(findpw(bad), 0) << bad;
    std::string copy = bad;
    EXPECT_EQ(addpw(copy, 1), pw_bad_key) << bad;
    copy = bad;
    EXPECT_EQ(deletepw(copy), pw_key_not_found) << bad;
  }
  EXPECT_EQ(add("elevenchars", 0), pw_bad_key);
  EXPECT_EQ(read("admin/index"), before);
  EXPECT_NE(errors().find("addpw: PW key unusable, twelvechars1"), std::string::npos);
  EXPECT_EQ(add("elevenchars", 2), 0);
  EXPECT_EQ(find("ELEVENCHARS"), 2);
}

TEST_F(Users, ASonPastTheEndOfTheIndexIsFatalInTheBbsAndACodeInPwkeep) {
  pwnode root = make_node(0, {"mmm"}, {1}, {5, 6});
  write("admin/index", bytes_of(root));
  EXPECT_EQ(exit_code_of([] { find("zzz"); }), 100);
  EXPECT_NE(events().find("readnode: CAN'T READ INDEX FILE, node 6"), std::string::npos);
  EXPECT_FALSE(pw_index_open());  // the handle and the lock went with the throw

  set_pw_tool_mode(true);
  EXPECT_EQ(find("aaa"), pw_read_failed);
  EXPECT_EQ(add("aaa", 2), pw_read_failed);
  EXPECT_EQ(del("aaa"), pw_read_failed);
  EXPECT_EQ(walkpw_keys([](const std::string&, int) { return 0; }), pw_read_failed);
  EXPECT_EQ(find("mmm"), 1);
  EXPECT_EQ(read("admin/index"), bytes_of(root));
}

TEST_F(Users, AnIndexWhoseSonsLoopEndsWithAMessageInsteadOfHanging) {
  // node 1 is its own son: searches below it would run forever.
  pwnode root = make_node(0, {"mmm"}, {1}, {1, 2});
  pwnode looping = make_node(0, {"ddd"}, {2}, {1, 1});
  pwnode leaf = make_node(0, {"xxx"}, {3});
  write("admin/index", bytes_of(root) + bytes_of(looping) + bytes_of(leaf));
  EXPECT_EQ(exit_code_of([] { find("aaa"); }), 100);
  EXPECT_NE(events().find("PW file corrupt (loop at node 1)"), std::string::npos);
  set_pw_tool_mode(true);
  EXPECT_EQ(find("aaa"), pw_read_failed);
  EXPECT_EQ(find("xxx"), 3);
  std::vector<std::string> walked;
  EXPECT_EQ(walkpw_keys([&](const std::string& key, int) {
              walked.push_back(key);
              return 0;
            }),
            0);
  EXPECT_EQ(walked, (std::vector<std::string>{"ddd", "mmm", "xxx"}));
}

TEST_F(Users, MissingIndexIsFatalInTheBbsAndMinusThreeInPwkeep) {
  std::filesystem::remove(conf.paths.index);
  EXPECT_EQ(exit_code_of([] { find("aaa"); }), 100);
  EXPECT_NE(events().find("openpw: CAN'T OPEN INDEX FILE, " + conf.paths.index), std::string::npos);
  set_pw_tool_mode(true);
  EXPECT_EQ(find("aaa"), pw_no_index);
  EXPECT_EQ(add("aaa", 1), pw_no_index);
  EXPECT_EQ(walkpw_keys([](const std::string&, int) { return 0; }), pw_no_index);
}

TEST_F(Users, OpenLockNestingAndNodeIo) {
  ASSERT_EQ(openpw("r+b"), 0);
  EXPECT_EQ(openpw("r+b"), 1);  // already open: told, nothing else
  EXPECT_NE(events().find("pass: pw file already open"), std::string::npos);
  EXPECT_EQ(pwnode_count(), 1);
  pwnode n = make_node(0, {"abc"}, {4});
  EXPECT_EQ(writenode(1, n), 0);
  EXPECT_EQ(writenode(5, n), pw_write_failed);  // never past the end
  pwnode back;
  EXPECT_EQ(readnode(1, back), 0);
  EXPECT_EQ(bytes_of(back), bytes_of(n));
  n.parent = 3;
  EXPECT_EQ(writenode(0, n), pw_root_with_parent);
  EXPECT_NE(events().find("PW file corrupt (root with parent)"), std::string::npos);
  EXPECT_EQ(readnode(0, back), 0);
  EXPECT_EQ(back.parent, 3);  // written all the same
  closepw();
  EXPECT_FALSE(pw_index_open());
  EXPECT_EQ(pwnode_count(), pw_no_index);
  ASSERT_TRUE(newindex());
  EXPECT_EQ(read("admin/index"), std::string(pwnode_size, '\0'));
}

namespace {

// The wide index: the same tree with 32-bit numbers in 204-byte nodes, the
// mark in node 0, record numbers past 32,767; and the classic index
// refusing them.
TEST_F(Users, WideIndexHoldsLargeRecordNumbers) {
  ASSERT_TRUE(newindex(true));
  std::string fresh = read("admin/index");
  ASSERT_EQ(fresh.size(), size_t{pwnode_wide_size});
  EXPECT_EQ(fresh.substr(0, 4), std::string("KW\1\0", 4));
  EXPECT_EQ(pw_index_capacity(), INT32_MAX - 1);

  // Ten keys: the root is split once, as in the classic index.
  for (int i = 1; i <= 10; ++i) {
    std::string key = name_of(i);
    ASSERT_EQ(addpw(key, 40000 + i * 1000), 0) << key;
  }
  std::string file = read("admin/index");
  ASSERT_EQ(file.size(), size_t{3 * pwnode_wide_size});
  EXPECT_EQ(file.substr(0, 4), std::string("KW\1\0", 4)) << "the root keeps the mark";
  std::vector<pwnode> nodes(3);
  for (int n = 0; n < 3; ++n)
    decode_pwnode_wide(n, reinterpret_cast<const uint8_t*>(file.data() + n * pwnode_wide_size), nodes[n]);
  EXPECT_EQ(describe(nodes[0]), describe(make_node(0, {"u05"}, {45000}, {1, 2})));
  EXPECT_EQ(describe(nodes[1]), describe(make_node(0, names(1, 4), numbers(41000, 44000, 1000))));
  EXPECT_EQ(describe(nodes[2]), describe(make_node(0, names(6, 10), numbers(46000, 50000, 1000))));

  for (int i = 1; i <= 10; ++i) {
    std::string key = name_of(i);
    EXPECT_EQ(findpw(key), 40000 + i * 1000) << key;
  }
  std::string gone = "u03";
  EXPECT_EQ(deletepw(gone), 1);
  gone = "u03";
  EXPECT_EQ(findpw(gone), 0);
  EXPECT_EQ(walk_names(), (std::vector<std::string>{"u01", "u02", "u04", "u05", "u06", "u07", "u08", "u09", "u10"}));
  EXPECT_EQ(read("admin/index").substr(0, 4), std::string("KW\1\0", 4));
}

TEST_F(Users, ClassicIndexRefusesNumbersPastItsLast) {
  EXPECT_EQ(pw_index_capacity(), 32767);
  std::string key = "far";
  EXPECT_EQ(addpw(key, 32768), pw_bad_key);
  EXPECT_EQ(read("admin/index"), std::string(pwnode_size, '\0')) << "nothing written";
  EXPECT_EQ(addpw(key, 32767), 0);
  pwnode too_wide;
  too_wide.data[1] = 40000;
  uint8_t buf[pwnode_size];
  EXPECT_FALSE(encode_pwnode(too_wide, buf));
}

}  // namespace

namespace {

// A password file at the classic index's last record: no room for another
// account until the wide index is there; the events log has the real count.
TEST_F(Users, TheIndexDecidesRoomForNewAccounts) {
  ASSERT_EQ(truncate((root + "/admin/password").c_str(), off_t{32768} * pwrec_size), 0);
  EXPECT_FALSE(pw_room_for_account());
  EXPECT_EQ(newpw(), 0);
  EXPECT_NE(events().find("newpw: NO ROOM IN PASSWORD FILE, 32768 records"), std::string::npos) << events();
  EXPECT_EQ(std::filesystem::file_size(root + "/admin/password"), uintmax_t{32768} * pwrec_size) << "unchanged";

  ASSERT_TRUE(newindex(true));
  EXPECT_TRUE(pw_room_for_account());
  EXPECT_EQ(add_account("newcomer"), 32768);
  EXPECT_EQ(getpw("newcomer")->pw_recno, 32768);
}

}  // namespace
