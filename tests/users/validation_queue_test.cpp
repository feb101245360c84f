// The validation queue shared by every node: signups append to it while
// validate takes names out, and nothing may be lost or come back.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/settings.h"
#include "platform/file_share.h"
#include "users/admin.h"
#include "users_fixture.h"

namespace {

std::string numbered(const char* prefix, int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%d", prefix, i);
  return buf;
}

std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.insert(l);
  return lines;
}

}  // namespace

TEST_F(Users, NodesSigningUpAndValidatingAtOnceKeepTheQueueWhole) {
  conf.paths.system = root + "/system";
  std::filesystem::create_directories(conf.paths.system);
  set_file_sharing(true);

  // Two "validating" nodes each take out their own half of the names that
  // were queued before, while two "signup" nodes append new ones.
  constexpr int old_names = 80, new_names = 80;
  std::string queued;
  for (int i = 0; i < old_names; ++i) queued += numbered("old", i) + "\n";
  write("system/validate", queued);

  std::vector<pid_t> pids;
  for (int node = 0; node < 4; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      try {
        if (node < 2) {
          for (int i = node; i < old_names; i += 2) ok &= unqueue_validation(numbered("old", i));
        } else {
          for (int i = 0; i < new_names; ++i) queue_for_validation(numbered(node == 2 ? "n2_" : "n3_", i));
        }
      } catch (...) {
        ok = false;
      }
      _exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::multiset<std::string> expected;
  for (int node = 2; node < 4; ++node)
    for (int i = 0; i < new_names; ++i) expected.insert(numbered(node == 2 ? "n2_" : "n3_", i));
  EXPECT_EQ(lines_of(read("system/validate")), expected);
  EXPECT_FALSE(std::filesystem::exists(conf.paths.system + "/validate.new"));
}

TEST_F(Users, TakingANameOutOfTheQueueKeepsEveryOtherLineAsItWas) {
  conf.paths.system = root + "/system";
  std::filesystem::create_directories(conf.paths.system);
  // Other names, a name differing only in case, a line without its line
  // end: only the name itself (in any case) leaves.
  write("system/validate", "anna\nAnnabel\nANNA\nbert\r\ncarl");
  EXPECT_TRUE(unqueue_validation("anna"));
  EXPECT_EQ(read("system/validate"), "Annabel\nbert\r\ncarl");
  EXPECT_TRUE(unqueue_validation("nobody"));
  EXPECT_EQ(read("system/validate"), "Annabel\nbert\r\ncarl");

  // No queue at all: nothing to take out, and no queue is made.
  std::filesystem::remove(conf.paths.system + "/validate");
  EXPECT_TRUE(unqueue_validation("anna"));
  EXPECT_FALSE(std::filesystem::exists(conf.paths.system + "/validate"));
}
