// Line input: what the caller types, what ends up in the line, what the
// caller sees echoed; the word splitter; the paging question.
#include <string>

#include "app/call.h"
#include "base/settings.h"
#include "platform/console.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term_fixture.h"

namespace {

using LineInput = term_test;

// Builds a string of n copies of c.
std::string repeat(char c, int n) { return std::string(n, c); }

TEST_F(LineInput, EditingKeys) {
  struct row {
    const char* name;
    std::string typed;
    std::string line;
    std::string echo;
  };
  // Each row starts from a fresh caller. Every erased character echoes as "\b \b", so Ctrl-W on
  // "this" sends four of them. In the control row, ESC and the other control keys echo nothing,
  // and only DEL acts, erasing the "a".
  const row rows[] = {
      {"plain", "hello\r", "hello", "hello"},
      {"line feed ends too", "hi\n", "hi", "hi"},
      {"backspace", "helo\bp\r", "help", "helo\b \bp"},
      {"delete", "helo\x7fp\r", "help", "helo\b \bp"},
      {"backspace on an empty line", "\b\x7fok\r", "ok", "ok"},
      {"tab to the next multiple of 8", "ab\tc\r", "ab      c", "ab      c"},
      {"Ctrl-W keeps the blank before the word", "copy this\x17\r", "copy ", "copy this\b \b\b \b\b \b\b \b"},
      {"Ctrl-X empties the line",
       "abc\x18"
       "d\r",
       "d", "abc\b \b\b \b\b \bd"},
      {"control characters are ignored",
       "a\x01\x02\x1b\x0c\x7f"
       "b\r",
       "b", "a\b \bb"},
      {"8-bit characters are kept", "caf\xe9\r", "caf\xe9", "caf\xe9"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    caller = fake_caller{};
    type(r.typed);
    int end = read_line();
    EXPECT_EQ(input_line.text, r.line);
    EXPECT_EQ(sent(), r.echo);
    // read_line returns the key that ended the line, CR or LF as typed.
    EXPECT_EQ(end, r.typed.back());
  }
}

TEST_F(LineInput, CrLfAndCrNulAreOneEnter) {
  const char keys[] = "one\r\ntwo\r\0three\n\nfour\r\r";
  // sizeof minus 1 keeps the embedded NUL and drops only the literal's own terminator.
  type(std::string(keys, sizeof keys - 1));
  // "\r\n" and "\r\0" each end one line, while "\n\n" and "\r\r" end two, the second of them
  // empty.
  const char* lines[] = {"one", "two", "three", "", "four", ""};
  for (const char* l : lines) {
    read_line();
    EXPECT_EQ(input_line.text, l);  // a lone LF or a second CR is an Enter of its own
  }
}

TEST_F(LineInput, SevenBitMaskStripsTheEighthBit) {
  conf.input_mask = 127;
  type("\xe1\xe2\r");  // 0xE1 & 0x7F is "a"
  read_line();
  EXPECT_EQ(input_line.text, "ab");
}

TEST_F(LineInput, LineIsLimitedToEightyCharacters) {
  type(repeat('x', 85) + "\r");
  read_line();
  // Of 85 typed characters the line keeps 80.
  EXPECT_EQ(input_line.text, repeat('x', 80));
  EXPECT_EQ(sent(), repeat('x', 80));  // the dropped ones are not echoed
}

TEST_F(LineInput, TabNearTheEnd) {
  type(repeat('x', 78) + "\t\r");
  read_line();
  // A tab at column 78 pads only up to 80, giving two blanks. On a full line both the tab and the
  // following y are dropped.
  EXPECT_EQ(input_line.text, repeat('x', 78) + "  ");

  caller = fake_caller{};
  type(repeat('x', 80) + "\ty\r");
  read_line();
  EXPECT_EQ(input_line.text, repeat('x', 80));
}

TEST_F(LineInput, EchoOverride) {
  terminal.echo_override = '*';
  type("secret\b\r");
  read_line();
  EXPECT_EQ(input_line.text, "secre");
  // Each typed character echoes as '*', yet backspace still erases with "\b \b"; an override of -1
  // echoes nothing at all.
  EXPECT_EQ(sent(), "******\b \b");
  EXPECT_EQ(terminal.echo_override, 0);  // back to normal after every line

  caller = fake_caller{};
  terminal.echo_override = -1;
  type("secret\b\r");
  read_line();
  EXPECT_EQ(input_line.text, "secre");
  EXPECT_EQ(sent(), "");
}

TEST_F(LineInput, WordWrapCarriesTheLastWord) {
  terminal.word_wrap = true;
  // The line ends as its 74th character, "c", is typed. 70 x, a blank, and abc make 74.
  type(repeat('x', 70) + " abc" + "d\r");
  int end = read_line();
  EXPECT_EQ(end, '\r');
  // The line keeps the text up to the blank, read_line returns '\r' although no Enter was typed,
  // and "d\r" is left for the next read.
  EXPECT_EQ(input_line.text, repeat('x', 70) + " ");
  // The word is echoed, then erased from the screen.
  EXPECT_EQ(sent(), repeat('x', 70) + " abc\b\b\b   ");
  EXPECT_EQ(terminal.carry_over, "abc");

  caller.received.clear();
  read_line();  // the carried word begins the next line
  // The next read first echoes and takes the carried "abc", then the typed d.
  EXPECT_EQ(input_line.text, "abcd");
  EXPECT_EQ(sent(), "abcd");
}

TEST_F(LineInput, WordWrapStartsAtTheSeventyFourthCharacter) {
  terminal.word_wrap = true;
  type(repeat('x', 60) + " " + repeat('y', 12) + "\r");  // 73 characters
  read_line();
  EXPECT_EQ(input_line.text.size(), 73u);
  EXPECT_TRUE(terminal.carry_over.empty());

  // A line of 60 x, a blank and 13 y reaches 74 characters, so the 13 y are carried over.
  type(repeat('x', 60) + " " + repeat('y', 13) + "zz\r");  // the 74th wraps
  read_line();
  EXPECT_EQ(input_line.text, repeat('x', 60) + " ");
  EXPECT_EQ(terminal.carry_over, repeat('y', 13));
}

TEST_F(LineInput, LongFinalWordIsNotWrapped) {
  terminal.word_wrap = true;
  // Here the 74th character falls inside a 40-letter word: the whole line is kept and nothing is
  // carried.
  std::string text = repeat('x', 33) + " " + repeat('w', 40);  // 74 characters
  type(text + "more\r");
  read_line();
  EXPECT_EQ(input_line.text, text);
  EXPECT_TRUE(terminal.carry_over.empty());
  EXPECT_EQ(caller.typed.size(), 5u);  // "more\r" is left for the next line
}

TEST_F(LineInput, CaseModes) {
  struct row {
    int mode;
    const char* typed;
    const char* line;
  };
  const row rows[] = {
      {0, "AbC xY", "AbC xY"},
      {1, "AbC xY", "abc xy"},
      {2, "abAB ab1", "aBaB aB1"},  // even codes upper case, odd lower case
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    caller = fake_caller{};
    terminal.case_mode = r.mode;
    type(std::string(r.typed) + "\r");
    read_line();
    EXPECT_EQ(input_line.text, r.line);
  }
}

TEST_F(LineInput, EscapeAtTheConsoleLeavesAConsoleFunction) {
  local_call();
  terminal.console_function = true;
  press("abc\x1b");
  // In a console function ESC ends the read with 0 and an empty line.
  EXPECT_EQ(read_line(), 0);
  EXPECT_EQ(input_line.text, "");

  terminal.console_function = false;  // otherwise ESC is ignored
  press("abc\x1b");
  // Reads the ESC now, and the 80 ms pause lets it count as a lone key, which is then ignored;
  // "d\r" completes "abcd".
  local_key_ready();  // read now: the ESC stands alone once its pause is over
  usleep(80 * 1000);
  press("d\r");
  read_line();
  EXPECT_EQ(input_line.text, "abcd");
}

TEST_F(LineInput, ConsoleExtendedKeysNeverReachTheLine) {
  local_call();
  // Arrow, PF1 and F5 sequences from the console keyboard are dropped whole.
  press("a\x1b[Ab\x1bOP\x1b[15~c\r");
  read_line();
  EXPECT_EQ(input_line.text, "abc");
}

TEST_F(LineInput, ConsoleGoneEndsTheCall) {
  local_call();
  press("ab");
  end_keyboard();
  // When the keyboard ends, read_line ends the program with conf.exit as its exit code.
  EXPECT_EQ(exit_code_of([] { read_line(); }), conf.exit);
}

TEST_F(LineInput, TermInputPromptsAndSplits) {
  type("read 12, news\r");
  // The prompt is formatted printf-style. The result 13 is the length of "read 12, news", whose
  // comma and blanks split it into three words.
  int n = term_input("%s> ", "prompt");
  EXPECT_EQ(n, 13);
  EXPECT_EQ(sent(), "prompt> read 12, news\r\n");
  EXPECT_EQ(input_line.word_count(), 3);
  EXPECT_EQ(input_line.words[2], "news");
}

TEST_F(LineInput, ParseWords) {
  struct row {
    const char* text;
    std::vector<std::string> words;
    const char* rest;
    char first;
    bool yes;
    long number;
  };
  // In these rows, words split at blanks, tabs and commas. rest is the text after the first word
  // with leading blanks skipped and trailing ones kept. first is the text's first character in
  // upper case, a blank included, and 0 when empty. number drops a minus sign and stops at
  // 2147483647. CR or LF ends the text.
  const row rows[] = {
      {"", {}, "", 0, false, 0},
      {"   ", {}, "", ' ', false, 0},
      {"help forums", {"help", "forums"}, "forums", 'H', false, 0},
      {"  type  a,b\t c ", {"type", "a", "b", "c"}, "a,b\t c ", ' ', false, 0},
      {"yes", {"yes"}, "", 'Y', true, 0},
      {"Ja bitte", {"Ja", "bitte"}, "bitte", 'J', true, 0},
      {"j", {"j"}, "", 'J', true, 0},
      {"ok", {"ok"}, "", 'O', false, 0},
      {"42 lines", {"42", "lines"}, "lines", '4', false, 42},
      {"-17", {"-17"}, "", '-', false, 17},
      {"99999999999", {"99999999999"}, "", '9', false, 2147483647},
      {"first\rsecond", {"first"}, "", 'F', false, 0},
      {"one\ntwo", {"one"}, "", 'O', false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    parse_words(r.text);
    ASSERT_EQ(input_line.word_count(), static_cast<int>(r.words.size()));
    for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(input_line.words[i], r.words[i]);
    EXPECT_EQ(input_line.rest, r.rest);
    EXPECT_EQ(input_line.first, r.first);
    EXPECT_EQ(input_line.yes, r.yes);
    EXPECT_EQ(input_line.number, r.number);
  }
}

TEST_F(LineInput, ParseWordsLimits) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += 'w' + std::to_string(i) + ' ';
  parse_words(many);
  // Only the first 16 of 20 words are kept.
  EXPECT_EQ(input_line.word_count(), 16);
  EXPECT_EQ(input_line.words[15], "w15");

  parse_words(repeat('a', 100));
  // A 100-character line is cut to 84, which is then its one word.
  EXPECT_EQ(input_line.length, 84);
  EXPECT_EQ(input_line.words[0].size(), 84u);

  parse_words("one two");
  parse_words("three");  // slots of the previous line are cleared
  EXPECT_EQ(input_line.words[1], "");
}

TEST_F(LineInput, AskYes) {
  struct row {
    const char* typed;
    bool yes;
  };
  // " y" is refused because the answer's first character is the blank.
  const row rows[] = {{"y\r", true}, {"Yes\r", true}, {"ja\r", true}, {"n\r", false}, {" y\r", false}, {"\r", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.typed);
    caller = fake_caller{};
    type(r.typed);
    EXPECT_EQ(ask_yes("Delete %d of %s? ", 3, "news"), r.yes);
    std::string answer(r.typed);
    // Drops the typed CR, because the echo shows the answer followed by CR LF.
    answer.pop_back();
    EXPECT_EQ(sent(), "Delete 3 of news? " + answer + "\r\n");
    EXPECT_EQ(input_line.text, answer);  // the answer stays for the caller to read
  }
}

TEST_F(LineInput, ReadKeyPassesOverZero) {
  type(std::string("\0\0\x13x\0y", 6));
  EXPECT_EQ(read_key(), 0x13);  // Ctrl-S is a key like any other here
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(read_key(), 'y');

  caller = fake_caller{};
  // With true, read_key also passes over both Ctrl-S keys, not only the NUL.
  caller.mode = fake_caller::scripted;  // the keys answer the reads only
  type(std::string("\0\x13\x13z", 4));
  EXPECT_EQ(read_key(true), 'z');
}

TEST_F(LineInput, MorePrompt) {
  write_file("menus/more", "Answer Y to go on.\n");
  struct row {
    const char* keys;
    bool result;
  };
  const row rows[] = {
      {" ", true},  {"y", true},  {"J", true},  {"\r", true},     {"\n", true},
      {"n", false}, {"q", false}, {"x", false}, {"\x13xy", true},  // Ctrl-S pauses the question; x resumes it
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.keys);
    caller = fake_caller{};
    term_reset_call_state();  // each row is a call of its own
    type(r.keys);
    EXPECT_EQ(more_prompt(), r.result);
    // The prompt is always erased with CR, six blanks and CR, and each row's keys are all taken.
    EXPECT_EQ(sent(), "[more] \r      \r");
    EXPECT_TRUE(caller.typed.empty());
  }
}

TEST_F(LineInput, MorePromptHelpAndAnsi) {
  write_file("menus/more", "Answer Y to go on.\n");
  type("?n");
  EXPECT_FALSE(more_prompt());
  // "?" shows the menus/more text and asks again, where "n" answers.
  EXPECT_EQ(sent(), "[more] \r      \rAnswer Y to go on.\r\n[more] \r      \r");

  caller = fake_caller{};
  terminal.ansi_mode = true;
  type("y");
  EXPECT_TRUE(more_prompt());
  // Under ANSI the prompt is " more " in inverse video.
  EXPECT_EQ(sent(), "\x1b[7m more \x1b[m \r      \r");
}

TEST_F(LineInput, MorePromptKeepsTheKeyThatAnswered) {
  write_file("menus/more", "Answer Y to go on.\n");
  struct row {
    const char* keys;
    bool result;
    int key;
  };
  // The key comes back in upper case, and after "?" it is the key that followed (7).
  const row rows[] = {{"n", false, 'N'}, {"y", true, 'Y'}, {"?7", false, '7'}, {" ", true, ' '}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.keys);
    caller = fake_caller{};
    type(r.keys);
    int key = -1;
    EXPECT_EQ(more_prompt(&key), r.result);
    EXPECT_EQ(key, r.key);
  }

  log_in("fred").pw_flags[4] = 1;  // "Disable pager reading messages": nothing asked
  int key = 'N';
  EXPECT_TRUE(more_prompt(&key));
  // With the pager disabled, nothing is asked, the result is true, and the key is set to 0.
  EXPECT_EQ(key, 0);
}

TEST_F(LineInput, MorePromptSkippedForPagerDisabledCallers) {
  pwrec& u = log_in("fred");
  u.pw_flags[4] = 1;  // "Disable pager reading messages"
  // Flag 4 set: more_prompt returns true without sending anything.
  EXPECT_TRUE(more_prompt());
  EXPECT_EQ(sent(), "");
}

}  // namespace
