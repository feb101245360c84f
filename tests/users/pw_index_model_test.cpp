// The index against a plain sorted map: random adds and deletes, and after
// them every name where the map says, the walk in order, and the tree's
// own rules (sorted keys, parents, leaves at one depth). Also several
// processes adding at once through the locked path.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "accounts/pwfile.h"
#include "platform/file_share.h"
#include "users_fixture.h"

namespace {

std::string key_text(const pwnode& n, int slot) { return std::string(n.key[slot], strnlen(n.key[slot], pwkey_size)); }

struct tree_checker {
  const std::vector<pwnode>& nodes;
  std::set<int> seen;
  int leaf_depth = -1;
  std::vector<std::string> keys;

  // Walks node n whose keys must lie strictly between low and high ("" for
  // no bound); failures are reported through gtest.
  void check(int n, int parent, int depth, const std::string& low, const std::string& high) {
    ASSERT_GE(n, 0);
    ASSERT_LT(static_cast<size_t>(n), nodes.size());
    ASSERT_TRUE(seen.insert(n).second) << "node " << n << " reached twice";
    const pwnode& node = nodes[n];
    EXPECT_EQ(node.parent, parent) << "node " << n;
    int k = pwnode_leaves(node);
    EXPECT_LE(k, 9);
    EXPECT_EQ(node.key[0][0], 0);
    EXPECT_EQ(node.data[0], 0);
    for (int i = k + 1; i < pwnode_slots; ++i) {
      EXPECT_EQ(key_text(node, i), "") << "node " << n << " slot " << i;
      EXPECT_EQ(node.son[i], 0) << "node " << n << " slot " << i;
    }
    bool leaf = true;
    for (int i = 0; i <= k; ++i) leaf = leaf && node.son[i] == 0;
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      EXPECT_EQ(depth, leaf_depth) << "leaf " << n;
    }
    for (int i = 0; i <= k; ++i) {
      std::string lo = i == 0 ? low : key_text(node, i);
      std::string hi = i == k ? high : key_text(node, i + 1);
      if (i >= 1) {
        keys.push_back(lo);
        EXPECT_TRUE(low.empty() || low < lo) << lo;
        EXPECT_TRUE(high.empty() || lo < high) << lo;
      }
      if (!leaf) {
        EXPECT_NE(node.son[i], 0) << "internal node " << n << " lacks son " << i;
        if (node.son[i]) check(node.son[i], n, depth + 1, lo, hi);
      }
    }
  }
};

void check_tree(const std::vector<pwnode>& nodes, const std::vector<std::string>& want) {
  tree_checker c{nodes, {}, -1, {}};
  c.check(0, 0, 0, "", "");
  EXPECT_EQ(c.keys, want);
}

}  // namespace

TEST_F(Users, RandomAddsAndDeletesAgreeWithASortedMap) {
  std::mt19937 rng(1965);
  std::vector<std::string> pool;
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    int len = 1 + static_cast<int>(rng() % 11);
    for (int j = 0; j < len; ++j) name += static_cast<char>('a' + rng() % 26);
    pool.push_back(name);
  }
  std::map<std::string, int> model;
  for (int step = 1; step <= 6000; ++step) {
    std::string name = pool[rng() % pool.size()];
    // Lean towards adding early on, towards deleting later, so the tree
    // both grows deep and is emptied out again.
    bool adding = (rng() % 100) < (step < 3500 ? 75u : 20u);
    // Half the deletions take the next name present after a random one:
    // runs of neighbours empty whole leaves, the case where a successor
    // must be looked for past empty nodes.
    if (!adding && rng() % 2) {
      auto it = model.lower_bound(name);
      if (it != model.end()) name = it->first;
    }
    std::string key = name;
    if (adding) {
      int recno = 1 + static_cast<int>(rng() % 32767);
      int r = addpw(key, recno);
      if (model.count(name)) {
        ASSERT_EQ(r, pw_key_exists) << name;
      } else {
        ASSERT_EQ(r, 0) << name;
        model[name] = recno;
      }
    } else {
      int r = deletepw(key);
      if (model.erase(name))
        ASSERT_GE(r, 0) << name;
      else
        ASSERT_EQ(r, pw_key_not_found) << name;
    }
    // After every step: the name just touched is found (or not) as the map
    // says, and the walk gives exactly the map's names with their record
    // numbers, in order.
    key = name;
    auto touched = model.find(name);
    ASSERT_EQ(findpw(key), touched == model.end() ? 0 : touched->second) << name << " at step " << step;
    std::vector<std::pair<std::string, int>> walked;
    ASSERT_EQ(walkpw_keys([&](const std::string& k, int recno) {
                walked.emplace_back(k, recno);
                return 0;
              }),
              0);
    ASSERT_TRUE(std::equal(walked.begin(), walked.end(), model.begin(), model.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
        << "walk differs from the map at step " << step;
    // Now and then every name of the pool is looked up by itself, and the
    // tree is checked against its own rules (sorted keys, parents, leaves at
    // one depth), so every search path leads where the walk does.
    if (step % 250 == 0 || step == 6000) {
      for (const std::string& n : pool) {
        std::string k = n;
        auto it = model.find(n);
        ASSERT_EQ(findpw(k), it == model.end() ? 0 : it->second) << n << " at step " << step;
      }
      std::vector<std::string> in_order;
      for (const auto& [n, recno] : model) in_order.push_back(n);
      check_tree(nodes(), in_order);
      if (HasFailure()) return;
    }
  }
}

TEST_F(Users, ProcessesAddingAtOnceLeaveEveryNameFindable) {
  set_file_sharing(true);
  constexpr int workers = 4, each = 60;
  std::vector<pid_t> pids;
  for (int w = 0; w < workers; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      try {
        for (int i = 0; i < each; ++i) {
          char name[12];
          snprintf(name, sizeof name, "p%d_%03d", w, (i * 37) % each);
          int recno = newpw();
          pwrec rec;
          strcpy(rec.pw_name, name);
          rec.pw_recno = recno;
          std::string key = name;
          if (recno <= 0 || addpw(key, recno) != 0 || !savepw(rec)) ++failures;
        }
      } catch (...) {
        failures = 100;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> all;
  std::set<int> slots;
  for (int w = 0; w < workers; ++w) {
    for (int i = 0; i < each; ++i) {
      char name[12];
      snprintf(name, sizeof name, "p%d_%03d", w, i);
      all.push_back(name);
      std::string key = name;
      int recno = findpw(key);
      ASSERT_GT(recno, 0) << name;
      EXPECT_TRUE(slots.insert(recno).second) << "slot " << recno << " given twice";
      pwrec_ptr rec = loadpw(recno);
      ASSERT_TRUE(rec);
      EXPECT_STREQ(rec->pw_name, name);
    }
  }
  EXPECT_EQ(initpw("rb"), workers * each + 1);
  check_tree(nodes(), all);
}
