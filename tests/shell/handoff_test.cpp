// Words a hostile caller types, against every program the board starts
// through the extern files: the sample's own entries (its "_system" hooks,
// "_editors" and doors), each program replaced by a stand-in that records
// the argument vector it was given. Whatever the word, no argument that
// came from the caller may be read as an option, carry a line feed, or
// (through the shell) a shell character; plain words arrive as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "shell_fixture.h"

namespace {

std::string sample() {
  if (const char* source = getenv("KOBBLE_SOURCE")) return std::string(source) + "/sample";
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/shell/")) + "/sample";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* const hostile_words[] = {
    "-ZU",       "--help",  "-oProxyCommand=x", "-s/tmp/x",   "-Ifoo", "-",    "Leeds -x",
    "new\nline", "tab\t-x", "$(touch pwned)",   "; rm -rf ~", "a|b",   "`id`", "\x1b[2J",
};

class Handoff : public ::testing::Test {
 protected:
  shell_system sys;

  // The sample's extern files, with every program they name (bin or
  // /usr/bin) replaced by the recorder.
  void SetUp() override {
    for (const char* f : {"_system", "_editors", "timetable", "guess"}) {
      std::string text = slurp(sample() + "/extern/" + f);
      for (size_t at; (at = text.find("/usr/bin/")) != std::string::npos;) text.replace(at, 9, "");
      sys.write(std::string("extern/") + f, text);
    }
    for (const char* p :
         {"timetable", "guess", "mail-out", "news-out", "rnano", "vi", "last-callers", "fax-in", "poll-neighbour"})
      sys.script(p, "printf '%s\\0' \"$0\" \"$@\" > " + sys.path("argv"));
    sys.log_in();
  }

  // The argument vector of the last run (empty when nothing ran), and
  // clear it for the next.
  std::vector<std::string> last_argv() {
    std::string raw = sys.read("argv");
    unlink(sys.path("argv").c_str());
    std::vector<std::string> argv;
    for (size_t at = 0; at < raw.size();) {
      size_t end = raw.find('\0', at);
      argv.push_back(raw.substr(at, end - at));
      at = end + 1;
    }
    if (!argv.empty()) argv[0] = argv[0].substr(argv[0].rfind('/') + 1);
    return argv;
  }

  // Every argument before a "--" is one no program reads as an option,
  // and no argument holds a control character.
  static void expect_plain(const std::vector<std::string>& argv) {
    bool operands = false;
    for (size_t k = 1; k < argv.size(); ++k) {
      if (argv[k] == "--" && !operands) {
        operands = true;
        continue;
      }
      if (!operands) {
        EXPECT_NE(argv[k][0], '-') << argv[k];
      }
      for (char c : argv[k]) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << argv[k];
    }
  }
};

TEST_F(Handoff, TypedDoorCommands) {
  // The sample's timetable door, and the same door with /slip (no file
  // name check in front of it).
  sys.write("extern/look", "/slip /command=\"timetable %A %i\"\n");
  for (const char* door : {"timetable", "look"}) {
    for (const char* word : hostile_words) {
      SCOPED_TRACE(std::string(door) + " " + word);
      run_extern_command(door, word);
      expect_plain(last_argv());
      EXPECT_FALSE(sys.exists("pwned"));
    }
    run_extern_command(door, "Leeds York");
    EXPECT_EQ(last_argv(), (std::vector<std::string>{"timetable", "fred", "Leeds", "York"}));
  }
  sys.shown();
  run_extern_command("look", "--help");
  EXPECT_EQ(sys.shown(), "An argument may not begin with \"-\".\n");
  EXPECT_NE(sys.read("admin/events").find("extern: option word refused: timetable fred --help"), std::string::npos);
  // The sysop may hand a door any word.
  call.sysop_mode = true;
  run_extern_command("look", "--help");
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"timetable", "fred", "--help"}));
}

TEST_F(Handoff, MailAndNewsHooks) {
  sys.write("letter", "From: fred\n\nhello\n");
  for (const char* word : hostile_words) {
    SCOPED_TRACE(word);
    run_system_hook("mail", std::string(word) + "!carol", sys.path("letter").c_str(), false, true);
    expect_plain(last_argv());
  }
  EXPECT_EQ(run_system_hook("mail", "-s/tmp/x!carol", sys.path("letter").c_str(), false, true), -1);
  EXPECT_EQ(run_system_hook("mail", "far!carol", sys.path("letter").c_str(), false, true), 0);
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"mail-out", "--", "far!carol"}));
  // The news hook gets the article's path, behind "--".
  EXPECT_EQ(run_system_hook("news", sys.path("letter"), sys.path("letter").c_str()), 0);
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"news-out", "--", sys.path("letter")}));
}

TEST_F(Handoff, LoginNamesAndAccountTexts) {
  // A login name or an identity the caller chose reaches the "newuser"
  // and "login" hooks and any template with %A or %W.
  sys.write("extern/_system", slurp(sys.path("extern/_system")) + "login /command=\"timetable %i %W\"\n");
  for (const char* word : hostile_words) {
    SCOPED_TRACE(word);
    snprintf(call.cur_user->pw_name, sizeof call.cur_user->pw_name, "%s", word);
    foreign("_system", "newuser", word, nullptr, false, true);
    expect_plain(last_argv());
    foreign("_system", "login", word, nullptr, false, true);
    expect_plain(last_argv());
    EXPECT_FALSE(caller_values_safe("door %A"));
  }
  snprintf(call.cur_user->pw_name, sizeof call.cur_user->pw_name, "fred");
  snprintf(call.cur_user->pw_identity, sizeof call.cur_user->pw_identity, "Fred -rf");
  foreign("_system", "login", "fred", nullptr, false, true);
  EXPECT_TRUE(last_argv().empty());
  EXPECT_FALSE(caller_values_safe("door %W"));
  snprintf(call.cur_user->pw_identity, sizeof call.cur_user->pw_identity, "Fred Jean-Luc");
  foreign("_system", "login", "fred", nullptr, false, true);
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"timetable", "fred", "Fred", "Jean-Luc"}));
  EXPECT_TRUE(caller_values_safe("door %A %W"));
}

TEST_F(Handoff, EditorsGetTheWorkFileAfterDashes) {
  for (const char* editor : {"nano", "vi"}) {
    SCOPED_TRACE(editor);
    call.cur_user->pw_access = 9;
    EXPECT_EQ(foreign("_editors", editor, "-ZU", nullptr, true), 0);
    std::vector<std::string> argv = last_argv();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], "--");
    EXPECT_EQ(argv[2], "-ZU");
  }
}

TEST_F(Handoff, CallerWordsThroughTheShell) {
  // A sysop's /shell=1 entry: the caller's word may not open an option
  // even inside the quotes the template puts around it.
  sys.write("extern/say", "/slip /shell=1 /command=\"printf '%%s\\0' x '%i' > " + sys.path("argv") + "\"\n");
  for (const char* word : hostile_words) {
    SCOPED_TRACE(word);
    run_extern_command("say", word);
    EXPECT_TRUE(last_argv().empty());
    EXPECT_FALSE(sys.exists("pwned"));
  }
  run_extern_command("say", "well-known");
  EXPECT_EQ(last_argv(), (std::vector<std::string>{"x", "well-known"}));
}

}  // namespace
