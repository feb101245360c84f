// Matching a typed word against the command table, and what dispatch does
// with words that are not commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/interpreter.h"
#include "base/log.h"
#include "base/settings.h"

namespace {

// Exact matches win and ignore case: "l" runs l although login and logout also begin with it, and
// "LOGOUT" runs logout. A prefix shared by several commands ("lo", "logo", "v") runs nothing and
// sets the flag. An unknown or empty word runs nothing and leaves the flag false.
TEST(CommandTable, ExactMatchThenUniqueAbbreviation) {
  const struct {
    const char* word;
    const char* command;  // "" when nothing runs
    bool ambiguous;
  } cases[] = {
      {"HELP", "help", false},
      {"he", "help", false},
      {"l", "l", false},
      {"lo", "", true},
      {"logi", "login", false},
      {"logo", "", true},
      {"LOGOUT", "logout", false},
      {"v", "", true},
      {"vali", "validate", false},
      {"xyzzy", "", false},
      {"", "", false},
      {"?", "?", false},
  };
  // The flag starts false for each case, so a true left over from an earlier case cannot pass a
  // later one.
  for (const auto& c : cases) {
    bool ambiguous = false;
    EXPECT_EQ(resolve_command(c.word, &ambiguous), c.command) << c.word;
    EXPECT_EQ(ambiguous, c.ambiguous) << c.word;
  }
}

// Names in conf.disable match in any case. A disabled command is gone by its full name and by
// prefix, and "ex", which exit and expand shared, then resolves to expand alone.
TEST(CommandTable, DisabledCommandIsUnreachable) {
  bool ambiguous = false;
  EXPECT_EQ(resolve_command("ex", &ambiguous), "");
  EXPECT_TRUE(ambiguous) << "exit and expand";
  conf.disable = {"LOGIN", "Exit"};
  EXPECT_EQ(resolve_command("login", &ambiguous), "");
  EXPECT_FALSE(ambiguous);
  EXPECT_EQ(resolve_command("logi", &ambiguous), "");
  EXPECT_EQ(resolve_command("exit", &ambiguous), "");
  EXPECT_EQ(resolve_command("ex", &ambiguous), "expand") << "the abbreviation it shared runs the other command";
  EXPECT_FALSE(ambiguous);
  // conf is global, so the list is emptied for later tests.
  conf.disable.clear();
}

// What the caller is shown, through the capture file.
class Dispatch : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary root, default settings, empty words and extern directories,
  // and output captured into a growing memory buffer.
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-dispatch-XXXXXX";
    root = mkdtemp(tmpl);
    conf = settings{};
    conf.kobble = root;
    conf.paths.words = root + "/words";
    conf.paths.extern_dir = root + "/extern";
    conf.paths.admin = root;
    // As the tests below show, %i becomes the first typed word in upper case: "frobnicate now"
    // gives FROBNICATE.
    conf.error = "Monkey + Typewriter = %i.%|";
    std::filesystem::create_directories(conf.paths.words);
    std::filesystem::create_directories(conf.paths.extern_dir);
    // buf and len are only brought up to date on fflush or fclose, which is why shown() flushes
    // first.
    capture_file = open_memstream(&buf, &len);
    // The %| in this prompt puts a line feed before each message; AmbiguousAbbreviation checks a
    // prompt without it.
    set_prompt("%B%|%T (?=help!) -> ");
  }
  void TearDown() override {
    fclose(capture_file);
    capture_file = nullptr;
    free(buf);
    std::filesystem::remove_all(root);
  }
  // Output piles up over all dispatches in a test; carriage returns are dropped so expectations
  // hold only line feeds.
  std::string shown() {
    fflush(capture_file);
    std::string s(buf, len);
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }
  std::string root;
  char* buf = nullptr;
  size_t len = 0;
};

TEST_F(Dispatch, ForbiddenWordsAreRefusedBeforeAnyLookup) {
  // Files a lookup of these words would find: "../x" names root/x from the
  // words directory.
  std::ofstream(root + "/x") << "never shown\n";
  std::ofstream(conf.paths.words + "/_system") << "never shown\n";
  std::ofstream(conf.paths.extern_dir + "/_system") << "/command=true\n";
  // Each word is refused, shown in upper case, before any lookup: neither "never shown" text
  // appears and the extern entry never runs.
  dispatch("../x");
  dispatch("_system");
  dispatch("a/b");
  EXPECT_EQ(shown(),
            "\n\"../X\" forbidden by Act of Congress\n"
            "\n\"_SYSTEM\" forbidden by Act of Congress\n"
            "\n\"A/B\" forbidden by Act of Congress\n");
}

TEST_F(Dispatch, UnknownWordGetsTheErrorTemplate) {
  dispatch("frobnicate now");
  EXPECT_EQ(shown(), "\nMonkey + Typewriter = FROBNICATE.\n");
}

// Words holding ? or * get the unknown-word template even though files with exactly those names
// exist.
TEST_F(Dispatch, WordWithWildcardsNeverReachesWordsOrExtern) {
  std::ofstream(conf.paths.words + "/h?") << "never shown\n";
  std::ofstream(conf.paths.extern_dir + "/h*") << "never run\n";
  dispatch("h?");
  dispatch("h*");
  EXPECT_EQ(shown(), "\nMonkey + Typewriter = H?.\n\nMonkey + Typewriter = H*.\n");
}

TEST_F(Dispatch, AmbiguousAbbreviation) {
  dispatch("lo");
  EXPECT_EQ(shown(), "\nLO ambiguous\n");
  set_prompt("-> ");
  // The buffer still holds the first message, so the second expectation repeats it.
  dispatch("lo");
  EXPECT_EQ(shown(), "\nLO ambiguous\nLO ambiguous\n") << "no line feed first without %| in the prompt";
}

// Empty lines and lines starting with # or ; print nothing, not even the line feed a message gets.
TEST_F(Dispatch, CommentsAndEmptyLinesDoNothing) {
  dispatch("");
  dispatch("# a comment");
  dispatch("; another");
  EXPECT_EQ(shown(), "");
}

}  // namespace
