// Names looked up without regard to case, as DOS matched them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_names.h"

namespace {

TEST(FileNames, ANameIsFoundInAnyCaseWhereverItsDirectoryIs) {
  char tmpl[] = "/tmp/kobble-names-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  fclose(fopen((dir + "/Welcome").c_str(), "w"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);

  struct {
    std::string asked, found;
  } cases[] = {
      {dir + "/Welcome", dir + "/Welcome"},                            // as written
      {dir + "/WELCOME", dir + "/Welcome"},   {"welcome", "Welcome"},  // a bare name: the current directory
      {dir + "/missing", dir + "/missing"},                            // nothing matches: the path as written
      {"/nowhere/at/all", "/nowhere/at/all"}, {"/ETC", "/etc"},        // a directory right below the root
  };
  for (const auto& c : cases) EXPECT_EQ(file_in_any_case(c.asked), c.found) << c.asked;
  EXPECT_TRUE(file_exists("Welcome"));
  EXPECT_FALSE(file_exists("welcome"));

  ASSERT_EQ(chdir(cwd), 0);
  unlink((dir + "/Welcome").c_str());
  rmdir(dir.c_str());
}

}  // namespace
