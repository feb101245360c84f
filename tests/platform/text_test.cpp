// The word splitter and trimming that the static file, the tools' settings,
// the spool lists, the front door and the command lines all share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using words = std::vector<std::string>;

TEST(Text, SplitWordsAtRunsOfSeparators) {
  struct row {
    std::string text, separators;
    words want;
  };
  const row rows[] = {
      {"a b,c", " \t,", {"a", "b", "c"}},
      {" ,\t a,, ,b\t", " \t,", {"a", "b"}},  // runs, ends: no empty words
      {"", " \t,", {}},
      {" , \t,", " \t,", {}},
      {"one", " \t,", {"one"}},
      {"-r  a,b\tc", " \t", {"-r", "a,b", "c"}},  // a command line keeps its commas
      {std::string("x\0y z", 5), " ", {std::string("x\0y", 3), "z"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(split_words(r.text, r.separators), r.want) << "[" << r.text << "]";
  }
  EXPECT_EQ(split_words("a, b"), (words{"a", "b"}));  // blanks, tabs and commas unless told
}

TEST(Text, TrimTakesTheBlanksOffBothEnds) {
  EXPECT_EQ(trim("  a b\t"), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("a\r\n"), "a\r\n");  // only blanks and tabs unless told
  EXPECT_EQ(trim("\r\n key: v \r\n", " \t\r\n"), "key: v");
  EXPECT_EQ(printable("a\x1b[2Jb\x7f"
                      "\xe9"
                      "c"),
            "a[2Jbc");
}

}  // namespace
