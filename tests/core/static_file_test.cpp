// Reading the static file: syntax, kinds, required and obsolete keys, and the
// values derived at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "core_fixture.h"
#include "platform/notice.h"

namespace {

std::string notices;
// Every notice is appended to the shared string that the tests compare; SetUp empties it first.
void collect(const std::string& text) { notices += text; }

class StaticFile : public ::testing::Test {
 protected:
  void SetUp() override {
    notices.clear();
    set_notice_sink(collect);
  }
  void TearDown() override { set_notice_sink(nullptr); }
  temp_system sys;
};

// Pins the size of the key table, so adding or removing a key must update this number.
TEST_F(StaticFile, TableHoldsEveryKey) { EXPECT_EQ(static_key_count(), 98); }

TEST_F(StaticFile, CommentsOnlyNamesTheFourRequiredItemsInOrder) {
  // Lines starting with # or ;, and indented lines, set nothing, so all four required items are
  // reported missing and the run stops with exit code 100.
  sys.write_static("# a comment\n; another\n  indented: 1\n", false);
  EXPECT_EQ(exit_code_of([&] { read_static_file(sys.static_path); }), 100);
  EXPECT_EQ(notices,
            "kobble -- required item \"forums\" not set in STATIC file\n"
            "kobble -- required item \"node\" not set in STATIC file\n"
            "kobble -- required item \"user\" not set in STATIC file\n"
            "kobble -- required item \"kobble\" not set in STATIC file\n");
}

TEST_F(StaticFile, ObsoleteKeyStopsEvenWithEveryRequiredKey) {
  // The stop uses the value of "fail" as its exit code, 42 here, and names the obsolete key.
  sys.write_static("fail: 42\nlevel: 3\n");
  EXPECT_EQ(exit_code_of([&] { read_static_file(sys.static_path); }), 42);
  EXPECT_EQ(notices, "kobble -- obsolete STATIC parameter: level\n");
}

TEST_F(StaticFile, MissingFileNamesWhatWasTried) {
  // The caller's KOBBLE is saved and restored afterwards, since the test sets and unsets it.
  std::string saved = getenv("KOBBLE") ? getenv("KOBBLE") : "";
  setenv("KOBBLE", (sys.root + "/nope").c_str(), 1);
  EXPECT_EQ(exit_code_of([&] { read_static_file(sys.root + "/nope"); }), 100);
  EXPECT_EQ(notices, "kobble -- cannot read the static file " + sys.root +
                         "/nope (named by KOBBLE): No such file or directory\n"
                         "Environment variable KOBBLE must point to configuration file\n");
  notices.clear();
  unsetenv("KOBBLE");
  EXPECT_EQ(exit_code_of([&] { read_static_file("/etc/kobble"); }), 100);
  // rfind at position 0 is a prefix test: the notice must begin with this text, whatever follows.
  EXPECT_EQ(notices.rfind("kobble -- KOBBLE is not set, and neither /etc/kobble.con nor /etc/kobble can be read", 0),
            0u)
      << notices;
  if (!saved.empty()) setenv("KOBBLE", saved.c_str(), 1);
  notices.clear();
  EXPECT_EQ(exit_code_of([&] { read_static_file(sys.root); }), 100) << "a directory is no static file";
}

TEST_F(StaticFile, SyntaxRules) {
  // Keys match regardless of case (NODE sets node); a line with no colon and an unknown key are
  // both passed over without stopping the read.
  sys.load(
      "NODE: mybox\n"
      "organ :Kobble: the board\n"
      "prompt: ready> \t \n"
      "no colon on this line\n"
      "unknownkey: whatever\n"
      "quote: first\n"
      "quote: second\n"
      "error:\n");
  EXPECT_EQ(conf.node, "mybox");
  EXPECT_EQ(conf.organ, "Kobble: the board") << "only the first colon splits";
  EXPECT_EQ(conf.prompt, "ready>") << "a value never ends in a blank";
  EXPECT_EQ(conf.quote, "second") << "the last of two lines wins";
  EXPECT_EQ(conf.error, "");
}

TEST_F(StaticFile, KeyCutAtBlankBeforeColon) {
  sys.load("node :spacebox\n");
  EXPECT_EQ(conf.node, "spacebox");
}

TEST_F(StaticFile, KindsAndDefaults) {
  sys.load("times: 30 40\nmultitask: DOS, Windows\ntimeout: -12x\nbuflines: abc\ncolors: 1,2\n");
  // A list given fewer numbers than its ten slots is padded with zeros; calls and posts show the
  // defaults used when the key is absent.
  EXPECT_EQ(conf.times, (number_list{30, 40, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(conf.calls, (number_list{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(conf.posts, (number_list{0, 3, 3, 3, 3, 4, 4, 5, 6, 9}));
  // Words split at commas and blanks; list_has matches them regardless of case.
  EXPECT_EQ(conf.multitask, (word_list{"DOS", "Windows"}));
  EXPECT_TRUE(list_has(conf.multitask, "dos"));
  // A number takes its sign and leading digits and ignores what follows, so "-12x" gives -12.
  EXPECT_EQ(conf.timeout, -12);
  EXPECT_EQ(conf.buflines, 0) << "no digits gives 0";
  // The colors value fills the fields in order; a field with no number, here status, is 0.
  EXPECT_EQ(conf.colors.normal, 1);
  EXPECT_EQ(conf.colors.frame, 2);
  EXPECT_EQ(conf.colors.status, 0);
  EXPECT_EQ(conf.prompt, "%B%|%T (?=help!) -> ") << "a default may end in a blank";
  EXPECT_EQ(conf.answer, "AT A");
  EXPECT_EQ(conf.pathwidth, 8);
  EXPECT_EQ(conf.finger_ok, -10);
  EXPECT_EQ(conf.fileinfo, "@files");
  EXPECT_FALSE(conf.auto_login_set);
}

TEST_F(StaticFile, NumbersAreSixteenBit) {
  sys.load("speed: 38400\nslow: 65537\n");
  // Values wrap to sixteen bits: 38400 becomes 38400 - 65536 = -27136 and 65537 becomes 1.
  EXPECT_EQ(conf.speed, 38400 - 65536);
  EXPECT_EQ(conf.slow, 1);
}

TEST_F(StaticFile, LongListIsCutAt63Words) {
  std::string words;
  // GCC 12 wrongly warns of overlapping copies in std::string here; silenced
  // for this statement only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 70; ++i) words += "w" + std::to_string(i) + " ";
#pragma GCC diagnostic pop
  sys.load("disable: " + words + "\n");
  // Of the 70 words only the first 63, w0 to w62, are kept.
  ASSERT_EQ(conf.disable.size(), 63u);
  EXPECT_EQ(conf.disable.back(), "w62");
}

TEST_F(StaticFile, LongLineIsReadInPieces) {
  // A line longer than 511 characters continues as another line: here the
  // continuation is itself a key line.
  std::string filler(511 - std::string("organ: ").size(), 'x');
  sys.load("organ: " + filler + "node: piecebox\n");
  EXPECT_EQ(conf.organ, filler);
  EXPECT_EQ(conf.node, "piecebox");
}

// One start-up case: text added to the static file, and the queued count and input mask expected
// after derivation.
struct derived_case {
  const char* extra;
  int queued, input_mask;
};

TEST_F(StaticFile, DerivedValues) {
  // With queued unset, queued takes the exit value (3); charsize 8 widens the mask from 127 to
  // 255, and charsize 9 leaves it at 127.
  const derived_case cases[] = {
      {"", 0, 127},
      {"exit: 3\n", 3, 127},
      {"queued: 5\ncharsize: 8\n", 5, 255},
      {"charsize: 9\n", 0, 127},
  };
  for (const auto& c : cases) {
    sys.load(c.extra);
    EXPECT_EQ(conf.queued, c.queued) << c.extra;
    EXPECT_EQ(conf.input_mask, c.input_mask) << c.extra;
  }
}

TEST_F(StaticFile, PathsAndDebugSwitches) {
  // An empty debug line sets nothing; the words on the second line turn on the matching switches
  // regardless of case, and the others stay off.
  sys.load("debug:\ndebug: Modem extern\nspool: /var/spool/uucp\ntimezone: EST -5 EDT\n");
  EXPECT_TRUE(conf.debug_modem);
  EXPECT_TRUE(conf.debug_extern);
  EXPECT_FALSE(conf.debug_nntp);
  // The program directories and admin paths are derived from the system root, and the outbox from
  // the spool value.
  EXPECT_EQ(conf.bin, sys.root + "/bin");
  EXPECT_EQ(conf.outbox, "/var/spool/uucp/outbox");
  EXPECT_EQ(conf.paths.callers, sys.root + "/admin/callers");
  EXPECT_EQ(conf.paths.data, sys.root + "/system/data");
  EXPECT_EQ(conf.paths.index, sys.root + "/admin/index");
  // The timezone value gives the zone name, its hour offset and, as an optional third word, the
  // summer zone name.
  EXPECT_EQ(conf.zone_name, "EST");
  EXPECT_EQ(conf.zone_hours, -5);
  EXPECT_EQ(conf.summer_zone, "EDT");

  sys.load("timezone: CET 1\n");
  EXPECT_EQ(conf.summer_zone, "CET") << "without a third word the first serves both";
}

TEST_F(StaticFile, MissingStartupFileIsNamed) {
  sys.write_static();
  // The static file itself reads without error; only derive_settings, which looks for the start-up
  // files, stops on the missing index.
  unlink((sys.root + "/admin/index").c_str());
  read_static_file(sys.static_path);
  EXPECT_EQ(exit_code_of([] { derive_settings(); }), 100);
  EXPECT_EQ(notices,
            "Cannot locate startup files -- check configuration\n"
            "or file protections of 'KOBBLE' directory in static file.\n\n"
            "File in question -- " +
                sys.root + "/admin/index\n");
}

}  // namespace
