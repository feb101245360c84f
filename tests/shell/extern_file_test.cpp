// The extern file format: lines and the entries they give.
#include <gtest/gtest.h>

#include "programs/extern.h"
#include "shell_fixture.h"

namespace {

struct parse_case {
  const char* line;
  const char* name;
  const char* command;
  int access, exit, local, shell;
  bool drop, log, slip, result;
  const char* dir;  // nullptr: none
  const char* then;
};

TEST(ExternFile, LinesGiveEntries) {
  const parse_case cases[] = {
      // Defaults: every field before any option.
      {"door", "door", "", -100, -1, 1, 0, false, false, false, false, nullptr, nullptr},
      // No name when the line begins with "/".
      {"/command=fortune", "", "fortune", -100, -1, 1, 0, false, false, false, false, nullptr, nullptr},
      // Quoted values keep their blanks; option names ignore case.
      {"chess /COMMAND=\"gnuchess -x %i\" /Access=5", "chess", "gnuchess -x %i", 5, -1, 1, 0, false, false, false,
       false, nullptr, nullptr},
      // A value word may hold "/"; flags given alone are on.
      {"z /command=/usr/bin/sz /drop /log /slip", "z", "/usr/bin/sz", -100, -1, 1, 0, true, true, true, false, nullptr,
       nullptr},
      // A flag with the value "*" stays off; a number without a value is 0.
      {"x /drop=* /log=yes /exit /local", "x", "", -100, 0, 0, 0, false, true, false, false, nullptr, nullptr},
      // kobble is shell 2; a later /shell overrides it.
      {"k /kobble /command=\"help forums\"", "k", "help forums", -100, -1, 1, 2, false, false, false, false, nullptr,
       nullptr},
      {"k /kobble /shell=1", "k", "", -100, -1, 1, 1, false, false, false, false, nullptr, nullptr},
      {"k /kobble=* /shell=1", "k", "", -100, -1, 1, 1, false, false, false, false, nullptr, nullptr},
      // Unknown options and stray words are passed over; age and pass are read.
      {"v /colour=red junk /result /age=3 /pass=secret", "v", "", -100, -1, 1, 0, false, false, false, true, nullptr,
       nullptr},
      // Text options with a value, and an empty one.
      {"t /dir=/srv/doors /then=\"read general\"", "t", "", -100, -1, 1, 0, false, false, false, false, "/srv/doors",
       "read general"},
      {"t /dir", "t", "", -100, -1, 1, 0, false, false, false, false, "", nullptr},
      // An unterminated quote runs to the end of the line.
      {"q /command=\"echo a b", "q", "echo a b", -100, -1, 1, 0, false, false, false, false, nullptr, nullptr},
      // Options written together, and tabs as separators.
      {"w\t/drop/log\t/exit=5", "w", "", -100, 5, 1, 0, true, true, false, false, nullptr, nullptr},
      // Numbers as the static file reads them: sign, digits up to the first other character.
      {"n /access=-3x /shell=1", "n", "", -3, -1, 1, 1, false, false, false, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    extern_entry e = parse_extern_line(c.line);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.command, c.command);
    EXPECT_EQ(e.access, c.access);
    EXPECT_EQ(e.exit, c.exit);
    EXPECT_EQ(e.local, c.local);
    EXPECT_EQ(e.shell, c.shell);
    EXPECT_EQ(e.drop, c.drop);
    EXPECT_EQ(e.log, c.log);
    EXPECT_EQ(e.slip, c.slip);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dir.has_value(), c.dir != nullptr);
    if (c.dir) {
      EXPECT_EQ(*e.dir, c.dir);
    }
    EXPECT_EQ(e.then.has_value(), c.then != nullptr);
    if (c.then) {
      EXPECT_EQ(*e.then, c.then);
    }
  }
}

TEST(ExternFile, CommentsAndEmptyLinesAreSkipped) {
  shell_system sys;
  sys.write("extern/games", "; the games\n# more\n\n   \nchess /command=chess\r\ngo /command=go\n");
  std::vector<extern_entry> entries;
  ASSERT_TRUE(read_extern_file(extern_path("games"), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "chess");
  EXPECT_EQ(entries[0].command, "chess");
  EXPECT_EQ(entries[1].name, "go");
  EXPECT_FALSE(read_extern_file(extern_path("nothing"), entries));
  // A name written in other capitals is found.
  sys.write("extern/Poker", "/command=poker\n");
  EXPECT_EQ(extern_path("poker"), sys.path("extern/Poker"));
}

}  // namespace
