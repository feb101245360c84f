// What the caller's terminal sends besides plain keys: the escape
// sequences of arrows and function keys, UTF-8 from a caller taken for
// code page 437, and the answers to the questions asked at connect.
#include <cstdlib>
#include <string>

#include "base/settings.h"
#include "term/detect.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term_fixture.h"

namespace {

using Keys = term_test;

// At a line prompt a key's escape sequence is one key: the left arrow and
// the Delete key erase like backspace, the others (up, down in the
// application-mode form, Ctrl-right, F5, Home, the Linux console's F1) do
// nothing, and none of it is echoed or typed. A lone escape and an escape
// before a letter leave the letter typed; a sequence broken by Return
// still ends the line; a flood of parameters is read and dropped.
TEST_F(Keys, EscapeSequencesAreOneKeyAtALinePrompt) {
  struct {
    const char* typed;
    const char* line;
  } cases[] = {
      {"ab\x1b[Dc\x1b[A\x1bOB\x1b[1;5C\x1b[15~\x1b[H\x1b[[A\x1b[3~d\r", "ad"},
      {"\x1bx\x1b\x1b[Cy\r", "xy"},
      {"no\x1b[12\r", "no"},
      {"\x1bOD\x1b[1D\x1b[5;1R!\r", "!"},
  };
  for (const auto& c : cases) {
    type(c.typed);
    read_line();
    EXPECT_EQ(input_line.text, c.line) << c.typed;
    EXPECT_EQ(caller.seen().find_first_of("[~"), std::string::npos) << c.typed;
  }
  std::string flood = "\x1b[" + std::string(1 << 20, '1') + "Aok\r";
  type(flood);
  read_line();
  EXPECT_EQ(input_line.text, "ok");
  EXPECT_TRUE(terminal.line_pending.empty());
}

// A key that waits for one key (the more question) does not take an
// arrow for an answer.
TEST_F(Keys, HotKeysPassOverSequences) {
  type("\x1b[B\x1bOPy");
  EXPECT_EQ(read_key(), 'y');
}

// A caller taken for code page 437 whose terminal sends UTF-8 gets each
// whole character decoded to the PC's byte (é is 0x82, the box line 0xC4),
// "?" where the PC has none; bytes that are no UTF-8 stay the PC's own
// characters, the key after a broken sequence included. On a 7-bit line
// the eighth bit is parity and nothing is decoded.
TEST_F(Keys, Utf8FromACp437CallerIsDecoded) {
  ASSERT_FALSE(caller_utf8());
  type("caf\xC3\xA9 \xE2\x94\x80 \xE2\x98\xBA \xE9t\xC3\xE0\x80\x80\r");
  read_line();
  EXPECT_EQ(input_line.text, "caf\x82 \xC4 ? \xE9t\xC3\xE0\x80\x80");
  EXPECT_EQ(caller.seen(), input_line.text) << "echoed as the PC's bytes";

  conf.input_mask = 127;
  type("\xC3\xA9\r");
  read_line();
  EXPECT_EQ(input_line.text, "C)");
}

// The questions asked at connect, with the caller's terminal answering
// (or not) and keys typed in between. The keys reach the first prompt in
// order; the answers never do, also when they come too late.
TEST_F(Keys, TerminalFoundAtConnect) {
  setenv("TERM", "ansi", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  struct {
    const char* answers;  // as typed, keys between them
    bool ansi, utf8;
    const char* name;
  } cases[] = {
      {"g\x1b[3;1Ru\x1b[3;2Rest\r", true, true, "utf8"},
      {"\x1b[24;1R\x1b[24;3Rguest\r", true, false, "ansi-bbs"},
      {"\x1b[24;1R\x1b[24;1Rguest\r", true, false, "ansi-bbs"},  // no move: TERM=ansi decides
      {"", false, false, ""},
  };
  for (const auto& c : cases) {
    terminal = terminal_state{};
    caller = fake_caller{};
    type(c.answers);
    detect_terminal();
    EXPECT_EQ(sent().substr(0, 13), "\r\x1b[6n\xC3\xA9\x1b[6n\r ") << c.answers;
    EXPECT_EQ(terminal.ansi_mode, c.ansi) << c.answers;
    EXPECT_EQ(caller_utf8(), c.utf8) << c.answers;
    EXPECT_EQ(detected_terminal_name(), c.name) << c.answers;
    if (!*c.answers) type("\x1b[5;1R\x1b[5;2Rguest\r");  // too late for the wait
    read_line();
    EXPECT_EQ(input_line.text, "guest") << c.answers;
  }
  setenv("TERM", "xterm-256color", 1);
  caller = fake_caller{};
  detect_terminal();
  EXPECT_FALSE(terminal.ansi_mode);
  EXPECT_TRUE(caller_utf8()) << "the locale, where the terminal does not tell";
  unsetenv("LC_ALL");
  unsetenv("TERM");
}

}  // namespace
