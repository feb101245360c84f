// The pieces of the files section that need no call: reading a dirs line,
// wildcard matching, the transfer log line and the time estimate. The
// section itself is tested through the real program (tests/session/files)
// and with real lrzsz (lrzsz_interop.test.sh).
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/call_state.h"
#include "sections/files/area.h"
#include "sections/files/dirs_file.h"
#include "sections/files/transfer.h"

namespace {

TEST(DirsLine, KeywordsFlagsAndValues) {
  auto a = parse_dirs_line(
      "games /DIR=c:\\bbs\\games /deny /deposit=* /banner=\"my banner.txt\" /access=5 /Priv=-3 /column=20 "
      "/group=1,2 /info=@desc /hide /unknown=9 /free");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "games");
  EXPECT_EQ(a->dir, "c:/bbs/games");
  EXPECT_TRUE(a->deny);
  EXPECT_FALSE(a->deposit);  // a value beginning with "*" turns a flag off
  EXPECT_EQ(a->banner, "my banner.txt");
  EXPECT_EQ(a->access, 5);
  EXPECT_EQ(a->priv, -3);
  EXPECT_EQ(a->column, 20);
  EXPECT_EQ(a->group, "1,2");
  EXPECT_EQ(a->info, "@desc");
  EXPECT_TRUE(a->hide);
  EXPECT_TRUE(a->free);
  EXPECT_FALSE(a->rom);
  EXPECT_EQ(a->download, -100);
}

TEST(DirsLine, NameIsOptionalDirIsNot) {
  auto a = parse_dirs_line("/dir=/srv/files /rom");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "");
  EXPECT_TRUE(a->rom);
  EXPECT_FALSE(parse_dirs_line("nodir /rom"));
  EXPECT_FALSE(parse_dirs_line("empty /dir="));
  EXPECT_FALSE(parse_dirs_line("empty /dir"));
}

TEST(Wildcards, AsDosMatchedThem) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "readme", true},        {"*.*", "readme.txt", true},        {"foo*.*", "foo", true},
      {"foo*.*", "FOOBAR.ZIP", true}, {"foo*.*", "barfoo.zip", false},    {"*.zip", "a.ZIP", true},
      {"*.zip", "a.zip.txt", false},  {"readme.txt", "README.TXT", true}, {"?.txt", "ab.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Transfer, MinutesAtTheLineSpeed) {
  caller_line.line_speed = 0;
  EXPECT_EQ(transfer_minutes(100000), 6);  // 2400 without a speed
  caller_line.line_speed = 19200;
  EXPECT_EQ(transfer_minutes(100000), 0);
  caller_line.line_speed = 300;
  EXPECT_EQ(transfer_minutes(4LL << 30), 2386092);  // no 32-bit overflow
  caller_line.line_speed = 0;
}

TEST(Transfer, LogLinePlacesTheName) {
  call.protocol = 'Z';
  caller_line.line_speed = 2400;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir("/tmp"), 0);
  EXPECT_EQ(transfer_log_text('S', "a.zip b.zip", 3), "S 2400 Z    3k /tmp/a.zip b.zip");
  EXPECT_EQ(transfer_log_text('R', "/srv/up.bin", 0), "R 2400 Z    0k /srv/up.bin");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(transfer_log_text('R', "up.bin", 12), "R 2400 Z   12k /up.bin");
  ASSERT_EQ(chdir(here), 0);
  caller_line.line_speed = 0;
}

}  // namespace
