// The tools' configuration reader: static file syntax, required items,
// derived values, the name check, and list files.

#include "tools/common/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/program_exit.h"

namespace fs = std::filesystem;

namespace {

class ToolConfig : public ::testing::Test {
 protected:
  fs::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/kobble-config-XXXXXX";
    dir = mkdtemp(tmpl);
    tool_conf = {};
  }
  void TearDown() override {
    fs::remove_all(dir);
    unsetenv("KOBBLE");
  }

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // config reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Writes the static file and points KOBBLE at it.
  void static_file(const std::string& text) {
    write(dir / "static", text);
    setenv("KOBBLE", (dir / "static").c_str(), 1);
  }
};

// Each item gives the key, the kind of value, whether the key is required and where the value is
// stored; every key but timezone is required.
const config_item pwkeep_items[] = {
    {"node", item_kind::text, true, &tool_conf.node},
    {"timezone", item_kind::text, false, &tool_conf.timezone},
    {"user", item_kind::text, true, &tool_conf.user},
    {"kobble", item_kind::text, true, &tool_conf.kobble},
};

TEST_F(ToolConfig, ReadsTheStaticFileSyntax) {
  static_file(
      "# comment: with a colon\n"
      "; another: comment\n"
      "no colon on this line\n"
      "node : first\n"         // key cut at its first blank
      "NODE:\t  second  \r\n"  // any case; leading blanks and trailing white space go
      "user: /home/bbs: with colon\n"
      "kobble: /srv/kobble\n"
      "unknown: ignored\n"
      "timezone: EST -5 EDT\n");
  // config returns 1 on success. A later line overrides an earlier one ("second" wins over
  // "first"), a value keeps any colons after the first, and unknown keys are skipped.
  ASSERT_EQ(config(pwkeep_items), 1);
  EXPECT_EQ(tool_conf.node, "second");
  EXPECT_EQ(tool_conf.user, "/home/bbs: with colon");
  EXPECT_EQ(tool_conf.kobble, "/srv/kobble");
  EXPECT_EQ(tool_conf.bin, "/srv/kobble/bin");  // derived when not read
  // The timezone value is split into words: the first word is the standard name and also the new
  // timezone, and the last word is the daylight name.
  EXPECT_EQ(tool_conf.zone_standard, "EST");
  EXPECT_EQ(tool_conf.zone_daylight, "EDT");
  EXPECT_EQ(tool_conf.timezone, "EST");
}

TEST_F(ToolConfig, SplitsTheTimeZone) {
  struct {
    const char* value;
    const char* standard;
    const char* daylight;
  } cases[] = {
      {"EST -5 EDT", "EST", "EDT"},
      {"GMT", "GMT", "GMT"},
      {"CET 1", "CET", "1"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Reset each round, because config only writes the items it reads.
    tool_conf = {};
    static_file(std::string("node: n\nuser: u\nkobble: k\ntimezone: ") + c.value + "\n");
    ASSERT_EQ(config(pwkeep_items), 1);
    EXPECT_EQ(tool_conf.zone_standard, c.standard) << c.value;
    EXPECT_EQ(tool_conf.zone_daylight, c.daylight) << c.value;
  }
}

TEST_F(ToolConfig, FillsNumbersAndWordListsAndKeepsGivenBin) {
  long number = 0;
  std::vector<std::string> words;
  const config_item items[] = {
      {"bin", item_kind::text, false, &tool_conf.bin},
      {"kobble", item_kind::text, false, &tool_conf.kobble},
      {"count", item_kind::number, false, &number},
      {"list", item_kind::words, false, &words},
  };
  // A number is read from its leading digits ("42abc" gives 42). A word list splits at commas and
  // white space and drops empty pieces. A bin that is given is kept, not derived.
  static_file("bin: /opt/bin\nkobble: /k\ncount: 42abc\nlist: a, b\tc,,d\n");
  ASSERT_EQ(config(items), 1);
  EXPECT_EQ(tool_conf.bin, "/opt/bin");
  EXPECT_EQ(number, 42);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ToolConfig, MissingRequiredItemsEndTheProgram) {
  static_file("timezone: GMT\nnode: here\n");
  testing::internal::CaptureStdout();
  try {
    // Each missing required item is reported in table order, and then program_exit is thrown with
    // code 1.
    config(pwkeep_items);
    FAIL() << "config returned";
  } catch (const program_exit& e) {
    EXPECT_EQ(e.code, 1);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "config: Required item \"user\" not set in STATIC file\n"
            "config: Required item \"kobble\" not set in STATIC file\n");
}

TEST_F(ToolConfig, ReportsAMissingVariableOrFile) {
  unsetenv("KOBBLE");
  // config returns -2 when KOBBLE is unset and -3 when its file cannot be opened;
  // config_failure_text turns either code into the message.
  EXPECT_EQ(config(pwkeep_items), -2);
  EXPECT_EQ(config_failure_text(-2), "config: define KOBBLE environment variable\n");

  std::string missing = (dir / "nothing").string();
  setenv("KOBBLE", missing.c_str(), 1);
  EXPECT_EQ(config(pwkeep_items), -3);
  EXPECT_EQ(config_failure_text(-3), "config: CANNOT OPEN CONFIG FILE " + missing + "\n");

  testing::internal::CaptureStdout();
  try {
    // read_tool_config prints the message for a failed read and then ends with code 1.
    read_tool_config(pwkeep_items);
    FAIL() << "read_tool_config returned";
  } catch (const program_exit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "config: CANNOT OPEN CONFIG FILE " + missing + "\n");
}

TEST_F(ToolConfig, WarnsAboutIllegalCharactersInNames) {
  const config_item items[] = {
      {"node", item_kind::text, true, &tool_conf.node},
      {"smarthost", item_kind::text, false, &tool_conf.smarthost},
      {"uucpname", item_kind::text, true, &tool_conf.uucpname},
      {"kobble", item_kind::text, true, &tool_conf.kobble},
  };
  static_file("node: my@node\nsmarthost: fine.example\nuucpname: a b/c\nkobble: /k\n");
  testing::internal::CaptureStdout();
  read_tool_config(items);
  // Each illegal character is reported as it is found, so one value can give several lines; a name
  // with dots passes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Illegal character \"@\" in configuration option: node\n"
            "Illegal character \" \" in configuration option: uucpname\n"
            "Illegal character \"/\" in configuration option: uucpname\n");
  EXPECT_EQ(tool_conf.node, "my@node");  // still used
}

TEST_F(ToolConfig, LoadsListFiles) {
  tool_conf.kobble = dir.string();
  write(dir / "uucp" / "systems",
        "\tcontinues nothing\n"
        "# comment\n"
        "; comment\n"
        "\n"
        "alpha first line\r\n"
        "\tmore of alpha\n"
        " a blank-led line\n"
        "beta\n");
  // A bare name is looked up under kobble/uucp. A tab-led line joins the entry before it, keeping
  // the tab, and one with no entry before it is dropped, as are comments and blank lines. With the
  // last argument true, a blank-led line joins the entry before it as well.
  EXPECT_EQ(load("systems", 100, false),
            (std::vector<std::string>{"alpha first line\tmore of alpha", " a blank-led line", "beta"}));
  EXPECT_EQ(load("systems", 100, true),
            (std::vector<std::string>{"alpha first line\tmore of alpha a blank-led line", "beta"}));

  write(dir / "lists" / "names", "one\n");
  // A name holding a slash is taken relative to kobble itself, and a missing file gives an empty
  // list.
  EXPECT_EQ(load("lists/names", 10, false), std::vector<std::string>{"one"});
  EXPECT_TRUE(load("absent", 10, false).empty());
}

TEST_F(ToolConfig, StopsLoadingAtTheMaximum) {
  tool_conf.kobble = dir.string();
  write(dir / "uucp" / "list", "a\nb\nc\nd\n");
  testing::internal::CaptureStdout();
  // With a maximum of 4, at most three items are kept, and reaching three prints the message.
  EXPECT_EQ(load("list", 4, false), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load: MAXIMUM 4 ITEMS IN list\n");

  // Exactly maximum - 1 items still shows the message after the last one.
  write(dir / "uucp" / "list", "a\nb\nc\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(load("list", 4, false).size(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load: MAXIMUM 4 ITEMS IN list\n");
}

}  // namespace
