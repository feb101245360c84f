// The local console on a real terminal (a pseudo-terminal): raw mode while
// the program runs, the terminal given back on every way out, keys as the
// program sees them, and the screen it draws.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "tests/support/fake_line.h"

namespace {

struct pty_pair {
  int master = -1, slave = -1;
  pty_pair() {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &ws);
  }
  ~pty_pair() {
    close(master);
    close(slave);
  }
  bool canonical() const {
    termios t{};
    tcgetattr(slave, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
  }
  std::string drain() const {
    std::string out;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }
};

// A child whose standard input and output are the terminal, started once
// the console has it in raw mode. What the child writes to report reaches
// the test through read_report. The child dies after ten seconds at most.
struct child_on_terminal {
  pid_t pid = -1;
  int report[2] = {-1, -1};

  child_on_terminal(const pty_pair& t, const std::function<void(int)>& body) {
    if (pipe(report) != 0) return;
    pid = fork();
    if (pid == 0) {
      alarm(10);
      setsid();
      dup2(t.slave, 0);
      dup2(t.slave, 1);
      console_open();
      ssize_t n = write(report[1], "r", 1);
      (void)n;
      body(report[1]);
      exit(0);
    }
    close(report[1]);
    char c = 0;
    ready = read(report[0], &c, 1) == 1;
  }
  ~child_on_terminal() { close(report[0]); }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string read_report() {
    char buf[64] = {};
    ssize_t n = read(report[0], buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? n : 0);
  }
  bool ready = false;
};

TEST(Console, RawWhileOpenAndRestoredAtExit) {
  pty_pair t;
  ASSERT_TRUE(t.canonical());
  child_on_terminal child(t, [](int) { local_key_read(); });  // until the test lets go
  ASSERT_TRUE(child.ready);
  EXPECT_FALSE(t.canonical());
  ASSERT_EQ(write(t.master, "x", 1), 1);
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(t.canonical());
  std::string shown = t.drain();
  EXPECT_NE(shown.find("\x1b[2;24r"), std::string::npos);  // the status line stays out of the scrolling
  EXPECT_NE(shown.find("\x1b[r"), std::string::npos);      // and the whole screen scrolls again
}

TEST(Console, RestoredWhenKilled) {
  for (int sig : {SIGTERM, SIGHUP, SIGABRT}) {
    SCOPED_TRACE(sig);
    pty_pair t;
    child_on_terminal child(t, [](int) {
      for (;;) pause();
    });
    ASSERT_TRUE(child.ready);
    EXPECT_FALSE(t.canonical());
    kill(child.pid, sig);
    int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);  // the signal still ends the program
    EXPECT_TRUE(t.canonical());
  }
}

TEST(Console, KeysAreTheProgramsNotTheTerminals) {
  pty_pair t;
  child_on_terminal child(t, [](int report) {
    std::string keys;
    for (int i = 0; i < 4; ++i) keys += std::to_string(local_key_read()) + " ";
    ssize_t n = write(report, keys.data(), keys.size());
    (void)n;
  });
  ASSERT_TRUE(child.ready);
  // Ctrl-C and Ctrl-S are keys here, not a signal or flow control;
  // carriage return stays a carriage return; F1 is one key.
  ASSERT_EQ(write(t.master, "\x03\x13\r\x1bOP", 6), 6);
  EXPECT_EQ(child.read_report(), "3 19 13 " + std::to_string(key::f1) + " ");
  EXPECT_TRUE(WIFEXITED(child.wait()));
}

TEST(Console, KeyboardGoneIsNoKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  console_attach(fds[0], nullptr, false, false);
  ASSERT_EQ(write(fds[1], "a", 1), 1);
  close(fds[1]);
  EXPECT_EQ(local_key_read(), 'a');
  EXPECT_EQ(local_key_read(), -1);
  EXPECT_FALSE(console_has_keyboard());
  console_detach();
  close(fds[0]);
}

class Screen : public ::testing::Test {
 protected:
  void TearDown() override { console_detach(); }
  void attach(bool utf8) { console_attach(-1, screen_.file(), true, utf8); }
  std::string shown() { return screen_.text(); }
  memory_screen screen_;
};

TEST_F(Screen, Attributes) {
  attach(false);
  struct row {
    int attr;
    const char* sgr;
  };
  const row rows[] = {
      {0x1F, "\x1b[0;97;44m"},  // bright white on blue
      {0x70, "\x1b[0;30;47m"},  // black on light grey
      {0x0C, "\x1b[0;91;40m"},  // bright red
      {0x8E, "\x1b[0;93;40;5m"}, {-1, "\x1b[0;7m"}, {7, "\x1b[0m"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.attr);
    size_t before = shown().size();
    screen_attribute(r.attr);
    EXPECT_EQ(shown().substr(before), r.sgr);
  }
  size_t before = shown().size();
  screen_attribute(7);  // no change, nothing sent
  EXPECT_EQ(shown().size(), before);
}

TEST_F(Screen, GlyphsInsteadOfControlCodes) {
  attach(true);
  screen_write(std::string("a\x01\x1b\x9b\xcd\x82", 6));
  EXPECT_EQ(shown(), "a\u263a\u2190\u00a2\u2550\u00e9");
}

TEST_F(Screen, AnsiArtActsAndHarmfulSequencesAreDropped) {
  attach(true);
  struct row {
    const char* name;
    std::string text;
    std::string shown;
  };
  const row rows[] = {
      {"colour", "\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
      {"cursor moves", "a\x1b[3Cb\x1b[2Dc\x1b[K", "a\x1b[3Cb\x1b[2Dc\x1b[K"},
      {"title change (OSC, BEL)",
       "a\x1b]0;pwned\x07"
       "b",
       "ab"},
      {"OSC ended by ST", "a\x1b]52;c;Y2xpcA==\x1b\\b", "ab"},
      {"device string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
      {"cursor report request", "a\x1b[6nb", "ab"},
      {"private mode (alternate screen)", "a\x1b[?1049hb", "ab"},
      {"scroll region", "a\x1b[1;5rb", "ab"},
      {"ESC without a sequence shows",
       "a\x1b"
       "cb",
       "a\u2190"
       "cb"},
      {"CP437 graphics as UTF-8", "\xdb\xb2\xb1\xb0", "\u2588\u2593\u2592\u2591"},
      {"unterminated OSC ends at the line end", "a\x1b]0;x\nb", "a\nb"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t before = shown().size();
    screen_write(r.text);
    EXPECT_EQ(shown().substr(before), r.shown);
  }
}

TEST_F(Screen, AnsiArtPositionsBelowTheStatusLine) {
  attach(false);
  screen_status("status", 0x70);
  size_t before = shown().size();
  screen_write("\x1b[2J\x1b[1;1Htop\x1b[5;10H\x1b[32mx");
  EXPECT_EQ(shown().substr(before), "\x1b[2;1H\x1b[J\x1b[2;1Htop\x1b[6;10H\x1b[32mx");
  EXPECT_EQ(screen_column(), 10);
  screen_attribute(7);  // a text set its own colours: the normal ones are sent again
  EXPECT_EQ(shown().substr(shown().size() - 4), "\x1b[0m");
}

TEST_F(Screen, NarrowTerminal) {
  attach(false);
  screen_write(std::string("a\x01\x1b\x9b\xcd\xb3\x82\xe9", 8));
  EXPECT_EQ(shown(), "a??\xa2=|\xe9?");  // Latin-1 where it can, lines for frames
}

TEST_F(Screen, TeletypeControls) {
  attach(false);
  screen_write("ab\bc\rd\n\a");
  EXPECT_EQ(shown(), "ab\bc\rd\n\a");
  EXPECT_EQ(screen_column(), 0);
  screen_write("\b");  // backspace at the left edge does nothing
  EXPECT_EQ(shown(), "ab\bc\rd\n\a");
}

TEST_F(Screen, StatusLineIsCutAndPadded) {
  attach(false);
  screen_status(std::string(100, 's'), 0x70);
  std::string s = shown();
  EXPECT_NE(s.find(std::string(80, 's') + "\x1b"
                                          "8"),
            std::string::npos);
  EXPECT_EQ(s.find(std::string(81, 's')), std::string::npos);
}

TEST_F(Screen, StatusGuardLiftedForAChild) {
  attach(false);
  screen_status("status", 0x70);
  size_t before = shown().size();
  screen_status_guard(false);  // the child may use every row
  EXPECT_EQ(shown().substr(before),
            "\x1b"
            "7\x1b[r\x1b"
            "8");
  before = shown().size();
  screen_status("new status", 0x70);  // not drawn over the child's screen
  EXPECT_EQ(shown().size(), before);
  screen_status_guard(true);
  std::string back = shown().substr(before);
  EXPECT_EQ(back.find("\x1b"
                      "7\x1b[2;25r\x1b"
                      "8"),
            0u);
  EXPECT_NE(back.find("new status"), std::string::npos);
}

TEST(ConsoleWithoutTerminal, WritesNowhere) {
  console_attach(-1, nullptr, false, false);
  screen_write("nothing");
  screen_status("nothing", 7);
  EXPECT_EQ(local_key_poll(), 0);
  EXPECT_EQ(local_key_read(), -1);
  console_detach();
}

}  // namespace

namespace {

// The character set the environment asks for: the terminal type first (a
// front door passes the caller's), then the locale.
TEST(ConsoleCharset, FromTermThenLocale) {
  const char* was = getenv("TERM");
  std::string old_term = was ? was : "";
  const struct {
    const char* term;
    const char* lc_all;
    screen_charset_kind set;
  } cases[] = {
      {"xterm-256color", "C.UTF-8", charset_utf8},
      {"xterm-256color", "en_US.utf8", charset_utf8},
      {"xterm-256color", "C", charset_narrow},
      {"vt100-utf8", "C", charset_utf8},
      {"SyncTERM", "C.UTF-8", charset_cp437},
      {"ansi", "C", charset_cp437},
      {"ansi-bbs", "", charset_cp437},
  };
  for (const auto& c : cases) {
    setenv("TERM", c.term, 1);
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(environment_charset(), c.set) << c.term << " " << c.lc_all;
  }
  unsetenv("LC_ALL");
  if (was)
    setenv("TERM", old_term.c_str(), 1);
  else
    unsetenv("TERM");
}

}  // namespace
