// The "name /key=value" lines of the extern and dirs files, and group lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

std::string shown(const switch_line& l) {
  std::string out = "[" + l.name + "]";
  for (const auto& s : l.switches) out += " " + s.key + "=" + s.value + ";";
  return out;
}

TEST(SwitchLine, NameAndSwitches) {
  struct row {
    const char* line;
    const char* want;
  };
  const row rows[] = {
      {"door", "[door]"},
      {"  /dir=/srv/files /rom", "[] dir=/srv/files; rom=;"},
      {"chess /COMMAND=\"gnuchess -x %i\" /Access=5", "[chess] COMMAND=gnuchess -x %i; Access=5;"},
      {"w\t/drop/log\t/exit=5", "[w] drop=; log=; exit=5;"},
      {"v /colour=red junk/x /result", "[v] colour=red; result=;"},
      {"q /command=\"echo a b", "[q] command=echo a b;"},
      {"t /dir= /then=\"\"", "[t] dir=; then=;"},
      {"", "[]"},
      {"/", "[] =;"},
  };
  for (const auto& r : rows) EXPECT_EQ(shown(parse_switch_line(r.line)), r.want) << r.line;
}

TEST(GroupLists, AnySharedNumberAs16Bits) {
  EXPECT_TRUE(groups_meet("3,7", "1 7"));
  EXPECT_TRUE(groups_meet("  12 ", "12"));
  EXPECT_FALSE(groups_meet("3,7", "1 2"));
  EXPECT_FALSE(groups_meet("", "1"));
  EXPECT_FALSE(groups_meet("1", ""));
  EXPECT_TRUE(groups_meet("65537", "1"));  // 16-bit values
  EXPECT_TRUE(groups_meet("-1", "65535"));
}

}  // namespace
