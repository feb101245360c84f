// The output path: what reaches the caller and the screen, which keys
// output takes (blank, Ctrl-C, Ctrl-S) and which it leaves for the next
// prompt; input: the idle limit; terminal names, clearing, the status line.
#include <string>

#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term_fixture.h"

namespace {

using TermIo = term_test;

TEST_F(TermIo, RemoteOutputReachesCallerAndScreen) {
  EXPECT_EQ(term_printf("one\ntwo\tx\n"), 0);
  EXPECT_EQ(sent(), "one\r\ntwo\tx\r\n");
  EXPECT_EQ(screen(), "one\ntwo     x\n");  // tabs become blanks on the screen only
}

TEST_F(TermIo, OneCrLfPerLineWhateverTheTextHolds) {
  term_printf("dos\r\nunix\n\r\n");
  EXPECT_EQ(sent(), "dos\r\nunix\r\n\r\n");
}

TEST_F(TermIo, TextBytesReachTheLineUnchanged) {
  // ANSI art is the caller's terminal's business: sequences and CP437
  // graphics go out as they are (the console filters its own copy).
  std::string art = "\x1b[1;31mred\x1b]0;t\x07\xdb\xb2";
  term_write(art);
  EXPECT_EQ(sent(), art);
}

TEST_F(TermIo, OneCrLfPerLineOnTheLocalScreen) {
  local_call();
  term_printf("dos\r\nunix\n");
  EXPECT_EQ(screen(), "dos\r\nunix\r\n");
}

// A caller on the line who chose UTF-8 gets the PC's characters as UTF-8
// and what he types decoded a whole character at a time: "?" where the PC
// has no printable character, and a byte that breaks a sequence is still
// itself (here the Return). On a 7-bit line such a character is dropped.
TEST_F(TermIo, Utf8CallerOnTheLine) {
  ASSERT_TRUE(set_terminal("utf8"));
  EXPECT_TRUE(caller_utf8());
  EXPECT_TRUE(terminal.ansi_mode);
  term_printf("\xC4\xB3 \x82\n");
  EXPECT_EQ(caller.seen(), "\xE2\x94\x80\xE2\x94\x82 \xC3\xA9\n");
  caller.type("\xC3\xA9\xE2\x98\xBA\xC3\rx");
  for (int expected : {0x82, int('?'), int('?'), int('\r'), int('x')}) EXPECT_EQ(term_getc(), expected);
  conf.input_mask = 127;
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood += "\xC3\xA9";
  caller.type(flood + "a");
  EXPECT_EQ(term_getc(), 'a') << "a flood of them is dropped too";
  conf.input_mask = 255;

  ASSERT_TRUE(set_terminal("ansi-bbs"));
  EXPECT_FALSE(caller_utf8());
  term_printf("\xC4");
  EXPECT_EQ(caller.seen(), "\xC4") << "the PC's own byte";
  ASSERT_TRUE(set_terminal("vt100"));
  EXPECT_FALSE(caller_utf8()) << "vt100 keeps the set";
}

TEST_F(TermIo, LocalCallSendsNothingToTheLine) {
  local_call();
  EXPECT_EQ(term_printf("a\tb\n"), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(screen(), "a       b\r\n");
}

TEST_F(TermIo, OutputIsCutAtTheBuffer) {
  std::string big(2000, 'z');
  term_printf("%s", big.c_str());
  EXPECT_EQ(sent(), std::string(1023, 'z'));
  caller.received.clear();
  term_write(big);  // texts of any length go through term_write
  EXPECT_EQ(sent(), big);
}

TEST_F(TermIo, TypeAheadSurvivesOutput) {
  type("next command\r");
  terminal.paging_active = 1;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(term_write(text), 0);
  EXPECT_EQ(sent().size(), text.size() + 30);  // all shown, with a CR per line
  // "n" stayed at the head of the type-ahead, so the blank behind it was
  // never seen: everything reaches the next prompt.
  term_input();
  EXPECT_EQ(input_line.text, "next command");
}

TEST_F(TermIo, KeysDuringOutput) {
  struct row {
    const char* name;
    std::string typed;
    int paging;
    std::string shown;
    int result;
    size_t left;  // keys still waiting afterwards
  };
  const row rows[] = {
      {"blank stops paged output", " ", 1, "a", 32, 0},
      {"Ctrl-C stops paged output", "\x03", 1, "a", 3, 0},
      {"blank without paging is left and reported", " ", 0, "abcdef", 32, 1},
      {"Ctrl-C without paging is taken", "\x03", 0, "abcdef", 3, 0},
      {"other keys are left alone", "q", 1, "abcdef", 0, 1},
      {"Ctrl-S pauses; the next key resumes", "\x13x", 1, "abcdef", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    caller = fake_caller{};
    type(r.typed);
    terminal.paging_active = r.paging;
    EXPECT_EQ(term_printf("abcdef"), r.result);
    EXPECT_EQ(sent(), r.shown);
    EXPECT_EQ(caller.typed.size(), r.left);
    EXPECT_EQ(terminal.paging_active, 0);  // one output only
  }
}

TEST_F(TermIo, CtrlSPausesWhereItWasTyped) {
  type("\x13x");
  term_printf("abcdef");
  ASSERT_EQ(caller.taken_at.size(), 2u);  // Ctrl-S, then the key that resumed
  EXPECT_EQ(caller.taken_at[1], 1u);      // after the first character
}

TEST_F(TermIo, PagingTwoLastsUntilCleared) {
  terminal.paging_active = 2;
  term_printf("x");
  EXPECT_EQ(terminal.paging_active, 2);
}

TEST_F(TermIo, LocalKeysDuringOutput) {
  local_call();
  press("abc");
  terminal.paging_active = 1;
  EXPECT_EQ(term_printf("listing\n"), 0);
  press(" ");
  terminal.paging_active = 1;
  EXPECT_EQ(term_printf("listing\n"), 0);  // "a" is still first in line
  press("\r");
  term_input();
  EXPECT_EQ(input_line.text, "abc ");

  press("\x03");
  EXPECT_EQ(term_printf("listing\n"), 3);
  press(" ");
  terminal.paging_active = 1;
  EXPECT_EQ(term_printf("listing\n"), 32);
  press("rest\r");
  term_input();
  EXPECT_EQ(input_line.text, "rest");  // the blank was taken, Ctrl-C too
}

TEST_F(TermIo, LocalCtrlSWaitsForTheNextKey) {
  local_call();
  press(
      "\x13"
      "zok\r");
  EXPECT_EQ(term_printf("text\n"), 0);
  term_input();
  EXPECT_EQ(input_line.text, "ok");  // z resumed the output and is gone
}

TEST_F(TermIo, IdleLimitEndsTheCall) {
  caller_line.ignore_carrier = false;
  conf.timeout = 60;
  set_fake_time(1000000);
  comm_table t = comm_driver;
  // Each look at the line lets a minute pass.
  t.tt_ready = [] {
    set_fake_time(platform_time() + 61);
    return 0;
  };
  comm_driver = t;
  conf.exit = 7;
  EXPECT_EQ(exit_code_of([] { term_getc(); }), 7);
  EXPECT_EQ(sent(), "\r\ntestbox: idle limit exceeded - logging out\r\n");
}

TEST_F(TermIo, NoIdleLimitWhileTheCarrierIsIgnored) {
  set_fake_time(1000000);
  conf.timeout = 1;
  type("k");
  EXPECT_EQ(term_getc(), 'k');
}

TEST_F(TermIo, SysopKeysAtTheConsoleAreNotInput) {
  local_call();
  press("\x1bOPk");  // F1, then k
  EXPECT_EQ(term_getc(), 0);
  EXPECT_EQ(term_getc(), 'k');
}

TEST_F(TermIo, SysopKeysActDuringOutput) {
  static int handled = 0;
  handled = 0;
  sysop_key_handler = [](int key) {
    if (key == 0x3B00) ++handled;
    return key;
  };
  local_call();
  press("\x1bOPa");  // F1 during output, then an ordinary key
  term_printf("text\n");
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(local_key_peek(), 'a');  // still waiting for the next prompt
  sysop_key_handler = [](int key) { return key >= 256 ? key : 0; };
}

TEST_F(TermIo, ClearScreen) {
  caller_line.ignore_carrier = false;
  clear_screen();
  EXPECT_EQ(sent(), "\f");
  caller.received.clear();
  terminal.ansi_mode = true;
  clear_screen();
  EXPECT_EQ(sent(), "\x1b[2J\x1b[1;1H");
  caller.received.clear();
  caller_line.ignore_carrier = true;  // carrier watch off: the caller gets nothing
  clear_screen();
  EXPECT_EQ(sent(), "");
}

TEST_F(TermIo, TerminalNames) {
  struct row {
    const char* name;
    bool ok;
    bool ansi;
  };
  const row rows[] = {{"ANSI", true, true},     {"vt100", true, true},     {"none", true, false},
                      {"Unknown", true, false}, {"hardcopy", true, false}, {"crt", true, false},
                      {"wyse50", false, false}, {"", false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    caller = fake_caller{};
    terminal.ansi_mode = false;
    EXPECT_EQ(set_terminal(r.name), r.ok);
    EXPECT_EQ(terminal.ansi_mode, r.ansi);
    EXPECT_EQ(sent(), r.ok ? "" : "\r\nTerminal " + std::string(r.name) + " not supported\r\n");
  }
  terminal.ansi_mode = true;
  set_terminal("wyse50");
  EXPECT_TRUE(terminal.ansi_mode);  // the old type stays
}

TEST_F(TermIo, RawSequencesGoToTheCallerOnly) {
  term_send_raw("\x1b[7m");
  EXPECT_EQ(sent(), "\x1b[7m");
  EXPECT_EQ(screen(), "");
  local_call();
  caller.received.clear();
  term_send_raw("\x1b[7m");
  EXPECT_EQ(sent(), "");
}

TEST_F(TermIo, ControlCodesNeverReachTheScreenRaw) {
  term_printf("a\x1b[2Jb\x01\x9b\n");
  std::string s = screen();
  EXPECT_EQ(s.find('\x1b'), std::string::npos);
  EXPECT_EQ(s.find('\x9b'), std::string::npos);
  EXPECT_EQ(sent(), "a\x1b[2Jb\x01\x9b\r\n");  // the caller's terminal is the caller's business
}

TEST_F(TermIo, CaptureFileGetsTheOutput) {
  std::string path = root() + "/capture";
  capture_file = fopen(path.c_str(), "w");
  term_printf("one\n");
  local_call();
  term_printf("two\n");
  fclose(capture_file);
  capture_file = nullptr;
  FILE* f = fopen(path.c_str(), "r");
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n), "one\ntwo\r\n");
}

class ConsoleScreen : public term_test {
 protected:
  void SetUp() override {
    term_test::SetUp();
    console_attach(-1, out_.file(), true, false);
  }
  void TearDown() override {
    console_detach();
    term_test::TearDown();
  }
  std::string shown() { return out_.text(); }
  memory_screen out_;
};

TEST_F(ConsoleScreen, StatusLineBeforeAndAfterLogin) {
  system_data.caller_number = 42;
  system_data.last_caller = "sue (Sue)";
  status_line();
  std::string s = shown();
  EXPECT_NE(s.find("\x1b"
                   "7\x1b[1;1H"),
            std::string::npos);
  EXPECT_NE(s.find("42 Last caller: sue (Sue)" + std::string(80 - 25, ' ') +
                   "\x1b"
                   "8"),
            std::string::npos);
  EXPECT_NE(s.find("\x1b[0;30;47m"), std::string::npos);  // attribute 112

  pwrec& u = log_in("fred");
  u.pw_access = 3;
  conf.bar = "%A <%a>";
  status_line();
  EXPECT_NE(shown().find("fred <3>     "), std::string::npos);
}

TEST_F(ConsoleScreen, InverseVideoOnTheScreen) {
  terminal.ansi_mode = true;
  inverse_on();
  screen_put('Q');
  inverse_off();
  EXPECT_EQ(shown(), "\x1b[0;30;47mQ\x1b[0m");
}

TEST_F(ConsoleScreen, BoxFrame) {
  draw_box(10, 4, 14, 6, "Hi");
  std::string s = shown();
  // Top row: the corners and the double line, then the title in its marks.
  EXPECT_NE(s.find("\x1b[5;11H+===+"), std::string::npos);
  EXPECT_NE(s.find("\x1b[6;11H|\x1b[6;15H|"), std::string::npos);
  EXPECT_NE(s.find("\x1b[7;11H+===+"), std::string::npos);
  EXPECT_NE(s.find("\x1b[5;11H+ Hi +"), std::string::npos);  // column 10 + (4 - 2) / 2 - 1
}

}  // namespace
