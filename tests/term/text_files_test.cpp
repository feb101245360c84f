// Texts and menus with their codes and paging, the tail of a log, the
// cookie files, and the help topic trees.
#include <set>
#include <string>

#include "app/call.h"
#include "base/settings.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"
#include "term_fixture.h"

namespace {

using TextFiles = term_test;

// Puts a CR before every LF, the form in which lines reach the caller: "a\nb" becomes "a\r\nb".
std::string crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST_F(TextFiles, TextCodes) {
  struct row {
    const char* name;
    std::string file;
    std::string shown;
  };
  // "~|" ends the whole text, even in the middle of a line. In "~~|" the first tilde is kept as
  // text and the second starts the end mark, which is why only "~x ~" is shown.
  const row rows[] = {
      {"plain", "Hello\nthere\n", "Hello\nthere\n"},
      {"end mark", "one\ntwo ~| three\nfour\n", "one\ntwo "},
      {"escape", "Hi ~%A!\n", "Hi fred!\n"},
      {"line feed escape", "a~%|b\n", "a\nb\n"},
      {"inverse", "~^Quit\n", "Quit\n"},
      {"other tildes stay", "~x ~~| end\n", "~x ~"},
      {"tilde at the end", "home~\n", "home~\n"},
      {"no line end", "last", "last"},
  };
  // Logged in once for all rows, so "~%A" expands to "fred".
  log_in("fred");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a fresh caller, so sent() holds only that row's output.
    caller = fake_caller{};
    write_file("text/t", r.file);
    EXPECT_TRUE(show_text("t"));
    EXPECT_EQ(sent(), crlf(r.shown));
    EXPECT_EQ(terminal.paging_active, 0);
  }
}

TEST_F(TextFiles, EscapeInATextBeforeLogin) {
  write_file("text/t", "Hi ~%A!\n");
  show_text("t");
  // With nobody logged in the code expands to nothing, and the text around it stays.
  EXPECT_EQ(sent(), "Hi !\r\n");
}

TEST_F(TextFiles, CodeCutAtTheReadLimitStaysWhole) {
  // The code starts at offset 510 so that a read limit there would split it. The expected output
  // shows it expanded as one code, not sent as loose bytes.
  std::string file = std::string(510, 'x') + "~%A\n";
  write_file("text/t", file);
  log_in("fred");
  show_text("t");
  EXPECT_EQ(sent(), std::string(510, 'x') + "fred\r\n");
}

TEST_F(TextFiles, NamesInAnyCase) {
  // The files are stored in capitals and asked for in lower case.
  write_file("text/WELCOME", "From a DOS disk.\n");
  write_file("help/KEYS", "Capital keys.\n");
  EXPECT_TRUE(show_text("welcome"));
  show_topic("help", "", "keys");
  EXPECT_EQ(sent(), crlf("From a DOS disk.\nCapital keys.\n"));
}

TEST_F(TextFiles, MissingTextShowsNothing) {
  EXPECT_FALSE(show_text("nothing"));
  EXPECT_EQ(sent(), "");
}

TEST_F(TextFiles, MissingMenuIsReported) {
  show_menu("Nothing");
  std::string path = root() + "/menus/nothing";
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));  // as reports show paths
  EXPECT_EQ(sent(), "\r\ntype: No such file or directory, " + path + "\r\n");
}

TEST_F(TextFiles, DevicesAndDirectories) {
  // A device is shown as nothing, with no report, while a directory produces a "type: " report.
  type_file("/dev/null");
  EXPECT_EQ(sent(), "");
  type_file(root() + "/text");
  EXPECT_NE(sent().find("type: "), std::string::npos);
}

TEST_F(TextFiles, PagesAskTheMoreQuestion) {
  terminal.page_length = 3;
  write_file("text/t", numbered(1, 7));
  type("yn");  // a blank typed ahead would stop the text at once
  show_text("t");
  EXPECT_EQ(sent(), crlf(numbered(1, 3) + "[more] \r      \r" + numbered(4, 6) + "[more] \r      \r"));
}

TEST_F(TextFiles, FormFeeds) {
  write_file("text/t", "one\n\ftwo\n\f\fthree\n");
  type("yx");
  show_text("t");
  // One form feed asks, two wait for a key and clear the (caller's) screen.
  EXPECT_EQ(sent(), crlf("one\n[more] \r      \rtwo\nthree\n"));
  // Both typed keys were used: "y" answered the prompt and "x" was the key waited for.
  EXPECT_TRUE(caller.typed.empty());
}

TEST_F(TextFiles, CallerStopsTheText) {
  write_file("text/plain", numbered(1, 5));
  type(" ");
  show_text("plain");
  EXPECT_EQ(sent(), "l");  // at once, in the middle of the line

  caller = fake_caller{};
  write_file("text/coded", "ab~%Vcd\nline 2\n");
  type("\x03");
  // Ctrl-C stops a text holding codes just as a blank stops a plain one, here after its first
  // character.
  show_text("coded");
  EXPECT_EQ(sent(), "a");
}

TEST_F(TextFiles, TailOfALog) {
  std::string log = root() + "/admin/log";
  write_file("admin/log", "first\nsecond\nthird\n");
  // The output starts with an extra line end; asking for 20 lines of a three-line file shows all
  // of it.
  show_tail(log, 20, '\n');
  EXPECT_EQ(sent(), crlf("\nfirst\nsecond\nthird\n"));

  caller = fake_caller{};
  show_tail(log, 2, '\n');
  EXPECT_EQ(sent(), crlf("\nsecond\nthird\n"));

  caller = fake_caller{};
  // The separator "|" never occurs in the file, so the whole file counts as one record.
  show_tail(log, -1, '|');  // below 0: twenty lines
  EXPECT_EQ(sent(), crlf("\nfirst\nsecond\nthird\n"));
}

TEST_F(TextFiles, TailOfFormFeedRecords) {
  std::string log = root() + "/admin/news";
  write_file("admin/news", "\fone\n\ftwo\nmore two\n\fthree\n");
  // The typed "y" answers the more question raised between the records.
  type("y");
  show_tail(log, 1, '\f');
  EXPECT_EQ(sent(), crlf("\ntwo\nmore two\n[more] \r      \r\rthree\n"));
}

TEST_F(TextFiles, RandomEntries) {
  write_file("system/none", "no bars at all\n");
  random_entry("none");
  // A file with no bars, and an empty file, both give the fixed "Huzzah!" line, while a missing
  // file gives nothing at all.
  EXPECT_EQ(sent(), "Huzzah!\r\n");

  caller = fake_caller{};
  write_file("system/empty", "");
  random_entry("empty");
  EXPECT_EQ(sent(), "Huzzah!\r\n");

  caller = fake_caller{};
  random_entry("missing");
  EXPECT_EQ(sent(), "");

  // An entry follows every bar; the text before the first bar is none, and
  // so is the line end an editor leaves after the last bar.
  for (const char* end : {"|", "|\n"}) {
    // The 400 dashes before the first bar must never be chosen. Over 40 draws, every answer must
    // be the one real entry.
    write_file("system/one", std::string(400, '-') + "|\nThe only cookie.\n   [Sysop, 16-Dec-92]" + end);
    for (int i = 0; i < 40; ++i) {
      caller = fake_caller{};
      random_entry("one");
      EXPECT_EQ(sent(), "The only cookie.\r\n   [Sysop, 16-Dec-92]\r\n") << "file ending " << end;
    }
  }
}

TEST_F(TextFiles, RandomEntriesAreSpread) {
  std::string file = "jar|";
  // The file holds six entries: five runs of 20 letters and "end". "jar" sits before the first
  // bar, so it is not an entry.
  for (char c = 'a'; c <= 'e'; ++c) file += "\n" + std::string(20, c) + "|";
  file += "\nend|";
  write_file("system/cookies", file);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    caller = fake_caller{};
    random_entry("cookies");
    seen.insert(sent());
  }
  // At least five distinct entries in 200 draws, and never the fallback line, which only a file
  // with no entries gives.
  EXPECT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.count("Huzzah!\r\n"), 0u);
}

class Topics : public term_test {
 protected:
  void SetUp() override {
    term_test::SetUp();
    write_file("help/menu", "Topics: forums, mail\n");
    write_file("help/mail", "About mail.\n");
    write_file("help/forums/menu", "Forum topics: posting\n");
    write_file("help/forums/posting", "How to post.\n");
    write_file("help/longtopi", "Cut to eight.\n");
    write_file("secret", "Outside the tree.\n");
    write_file("help/.hidden", "Hidden.\n");
  }
  // Passes what follows the command word, as split_line gives it, to the dialogue.
  void help(const std::string& line) { topic_dialogue("help", split_line(line).rest, ""); }
};

TEST_F(Topics, TopicFromTheCommandLine) {
  help("help mail");
  EXPECT_EQ(sent(), crlf("About mail.\n"));

  caller = fake_caller{};
  help("help MAIL extra words");
  EXPECT_EQ(sent(), crlf("About mail.\n"));

  caller = fake_caller{};
  help("help forums posting");
  EXPECT_EQ(sent(), crlf("How to post.\n"));

  caller = fake_caller{};
  // The name is cut to eight characters, so "longtopicname" finds "longtopi".
  help("help longtopicname");
  EXPECT_EQ(sent(), crlf("Cut to eight.\n"));

  caller = fake_caller{};
  help("help nothing");
  EXPECT_EQ(sent(), crlf("No information on that topic.\n"));
}

TEST_F(Topics, TopicsThatWouldLeaveTheTree) {
  for (const char* line : {"help ../secret", "help ..", "help .hidden", "help a/b", "help a\\b",
                           "help forums .. .. secret", "help forums/../../secret"}) {
    SCOPED_TRACE(line);
    caller = fake_caller{};
    help(line);
    // Only the absence of the two forbidden texts is checked, not what each attempt prints
    // instead.
    EXPECT_EQ(sent().find("Outside"), std::string::npos);
    EXPECT_EQ(sent().find("Hidden"), std::string::npos);
  }
}

TEST_F(Topics, GroupRunsItsOwnDialogue) {
  // "?" shows the group's menu again, a topic name shows that topic, and "q" leaves. Every prompt
  // inside the group starts with the group's name in capitals.
  type("?\rposting\rq\r");
  help("help forums");
  EXPECT_EQ(sent(), crlf("Forum topics: posting\n\nFORUMS Topic? ?\n"
                         "Forum topics: posting\n\nFORUMS Topic? posting\n"
                         "How to post.\n\nFORUMS Topic? q\n"));
}

TEST_F(Topics, DialogueLeavesOnTheseAnswers) {
  // Each of these answers ends the dialogue at once: empty, "q" in either case, a leading blank, a
  // dot, path characters and a wildcard.
  for (const char* answer : {"", "q", "Q", " mail", ".", "../secret", "a/b", "a\\b", "m*"}) {
    SCOPED_TRACE(answer);
    caller = fake_caller{};
    caller.wait_for = "Topic? ";
    type(std::string(answer) + "\r");
    help("help");
    EXPECT_EQ(sent(), crlf("Topics: forums, mail\n\nTopic? " + std::string(answer) + "\n"));
  }
}

TEST_F(Topics, TopicsTypedAtThePrompt) {
  // Several words typed at the prompt step into a group, and an empty line ends the dialogue.
  type("forums posting\rmail\r\r");
  help("help");
  EXPECT_EQ(sent(), crlf("Topics: forums, mail\n\nTopic? forums posting\nHow to post.\n\n"
                         "Topic? mail\nAbout mail.\n\nTopic? \n"));
}

TEST_F(Topics, WordsDirectory) {
  write_file("words/hello", "Hello yourself!\n");
  // The words directory is looked up by the same rules as help.
  show_topic("words", "", "hello");
  EXPECT_EQ(sent(), crlf("Hello yourself!\n"));
}

}  // namespace
