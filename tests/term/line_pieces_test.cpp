// Output to a caller on a real line (the FOSSIL driver on a socket, the
// native driver on a pseudo-terminal) goes in pieces, not a system call a
// character, and a line that goes away under gathered output still ends
// the call "LOST".
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/call_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/line_port.h"
#include "line/modem.h"
#include "platform/program_exit.h"
#include "term/term_io.h"
#include "term_fixture.h"

namespace {

class LinePieces : public term_test {
 protected:
  // The FOSSIL driver on one end of a socket pair of the given type; the
  // test holds the far end.
  void fossil_line(int type) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
    far_ = sv[0];
    setenv("KOBBLE_FOSSIL", std::to_string(sv[1]).c_str(), 1);
    conf.driver = "fossil";
    open_line();
  }
  // The native driver on a pseudo-terminal; the test holds the master.
  void native_line() {
    int slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&far_, &slave, name, nullptr, nullptr), 0);
    close(slave);
    setenv("KOBBLE_LINE", name, 1);
    conf.driver = "native";
    open_line();
  }
  void TearDown() override {
    tt_close();
    if (far_ >= 0) close(far_);
    unsetenv("KOBBLE_FOSSIL");
    unsetenv("KOBBLE_LINE");
    term_test::TearDown();
  }
  // The messages waiting on a packet socket, each as one string.
  std::vector<std::string> messages() {
    std::vector<std::string> got;
    for (;;) {
      char buf[65536];
      ssize_t n = recv(far_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.emplace_back(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int far_ = -1;

 private:
  void open_line() {
    tt_init();
    caller_line.local_only = false;
    caller_line.ignore_carrier = false;
  }
};

std::string lines_of(int count, char c) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(79, c) + "\n";
  return text;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// On a packet socket every write is one message: a screen is one write,
// a long text one write per full buffer and one for the rest.
TEST_F(LinePieces, OutputGoesInPieces) {
  fossil_line(SOCK_SEQPACKET);
  std::string screen = lines_of(24, 'x');
  term_write(screen);
  std::vector<std::string> got = messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], with_crlf(screen));

  std::string text = lines_of(250, 'y');  // 20,000 bytes with CR LF
  term_write(text);
  got = messages();
  ASSERT_EQ(got.size(), 5u);
  std::string joined;
  for (size_t i = 0; i < got.size(); ++i) {
    if (i + 1 < got.size()) {
      EXPECT_EQ(got[i].size(), static_cast<size_t>(send_size));
    }
    joined += got[i];
  }
  EXPECT_EQ(joined, with_crlf(text));

  // A Ctrl-C the caller typed before a paged text stops it after its first
  // character, as when every character was a write of its own.
  ASSERT_EQ(send(far_, "\3", 1, 0), 1);
  terminal.paging_active = 1;
  EXPECT_EQ(term_write(text), 3);
  got = messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "y");
}

// A caller who reads slowly: the kernel takes part of a piece at a time
// and says "again" in between; everything arrives, in order.
TEST_F(LinePieces, SlowReaderGetsEverything) {
  fossil_line(SOCK_STREAM);
  int small = 4096;
  setsockopt(far_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(port.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string text = lines_of(1200, 'z');  // 96 KB
  std::string expected = with_crlf(text);
  std::string got;
  std::thread reader([&] {
    char buf[100];
    while (got.size() < expected.size()) {
      ssize_t n = read(far_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  term_write(text);
  reader.join();
  EXPECT_EQ(got, expected);
}

// The far side goes while output waits in the line's buffer: the failed
// send at the end of the piece ends the call "LOST".
TEST_F(LinePieces, HangUpUnderGatheredOutputEndsTheCallLost) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native on a pseudo-terminal" : "FOSSIL on a socket");
    if (native)
      native_line();
    else
      fossil_line(SOCK_STREAM);
    size_t shown = screen().size();
    std::string reason = "(none)";
    try {
      line_batch batch;
      for (char c : std::string("gathered, never sent")) term_putc(c);
      close(far_);
      far_ = -1;
    } catch (const call_end& end) {
      reason = end.reason;
    }
    EXPECT_EQ(reason, "LOST");
    EXPECT_NE(screen().find("[carrier lost]", shown), std::string::npos);
    EXPECT_TRUE(caller_line.local_only);
    tt_close();
    unsetenv("KOBBLE_FOSSIL");
    unsetenv("KOBBLE_LINE");
  }
}

}  // namespace
