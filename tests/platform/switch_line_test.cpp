// The "name /key=value" lines of the extern and dirs files, and group lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// Prints the name in brackets, then each switch as "key=value;" in parse order. This makes order,
// empty keys and empty values all visible.
std::string shown(const switch_line& l) {
  std::string out = "[" + l.name + "]";
  for (const auto& s : l.switches) out += " " + s.key + "=" + s.value + ";";
  return out;
}

// Each line is parsed under both syntaxes. Quotes are stripped and keep the spaces inside them, an
// unclosed quote runs to the line end, and a lone "/" gives an empty key.
TEST(SwitchLine, NameAndSwitchesInBothSyntaxes) {
  struct row {
    const char* line;
    const char* extern_line;
    const char* config_line;
  };
  const row rows[] = {
      {"door", "[door]", "[door]"},
      {"  /dir=/srv/files /rom", "[] dir=/srv/files; rom=;", "[] dir=/srv/files; rom=;"},
      {"chess /COMMAND=\"gnuchess -x %i\" /Access=5", "[chess] COMMAND=gnuchess -x %i; Access=5;",
       "[chess] COMMAND=gnuchess -x %i; Access=5;"},
      {"q /command=\"echo a b", "[q] command=echo a b;", "[q] command=echo a b;"},
      {"t /dir= /then=\"\"", "[t] dir=; then=;", "[t] dir=; then=;"},
      {"", "[]", "[]"},
      {"/", "[] =;", "[] =;"},
      // Where the two differ: switches written together, and stray words.
      {"w\t/drop/log\t/exit=5", "[w] drop=; log=; exit=5;", "[w] drop/log=; exit=5;"},
      {"v /colour=red junk/x /result", "[v] colour=red; result=;", "[v] colour=red; x=; result=;"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(shown(parse_switch_line(r.line, switch_syntax::extern_line)), r.extern_line) << r.line;
    EXPECT_EQ(shown(parse_switch_line(r.line, switch_syntax::config_line)), r.config_line) << r.line;
  }
}

// Two lists meet when they share a number, separated by commas or spaces. An empty list meets
// nothing. Values compare as 16 bits, so 65537 matches 1 and -1 matches 65535.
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
