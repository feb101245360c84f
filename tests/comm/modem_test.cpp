// The modem's responses as the tables read them, and what the program says
// and does about each, with the modem played by the fake line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/notice.h"

#include "base/call_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/line_hooks.h"
#include "line/modem.h"
#include "platform/console.h"
#include "tests/exit_code.h"
#include "tests/support/fake_line.h"

namespace {

// What the line's notices said (the local screen and the caller, once the
// terminal is their sink).
std::string said;
void hear(const std::string& text) { said += text; }

class modem_test : public ::testing::Test {
 protected:
  void SetUp() override {
    conf = settings{};
    conf.fax = "FAX";
    conf.initialize = "ATZ";
    call_on_fake_line(fake_caller::live, screen.file());
    said.clear();
    set_notice_sink(hear);
    comm_table t = comm_driver;
    t.tt_speed = [](long speed) { caller_line.line_speed = speed; };
    comm_driver = t;
  }
  void TearDown() override {
    set_notice_sink(nullptr);
    hang_up_fake_line();
  }
  // The modem says a line; the program reads it.
  int reply_to(const std::string& response) {
    caller.type(response);
    return modem_reply();
  }
  memory_screen screen;
};

TEST_F(modem_test, ResultTables) {
  struct row {
    std::string response;
    int code;
    const char* message;  // what modem_result prints ("" for nothing)
    long speed;           // 0: not connected
  };
  const row rows[] = {
      {"\r\n2\r", 2, "\n[Ring!]\n", 0},
      {"10\r", 10, "\n[connect 2400]\n", 2400},
      {"13\r", 13, "\n[connect 9600]\n", 9600},
      {"9\r", 9, "\n[ Hayes code 9 ]\n", 0},
      {"NO CARRIER\r", 3, "\n[ Got NO CARRIER, Feh! ]\n", 0},
      {"busy\r", 7, "\n[Busy Signal..]\n", 0},
      {"CONNECT\r", 1, "\n[connect 300]\n", 300},
      {"CONNECT 2400/ARQ\r", 10, "\n[connect 2400]\n", 2400},
      {"CONNECT  14400/REL\r", 25, "\n[connect 14400]\n", 14400},
      {"CONNECT 38400\r", 99, "\n[connect 38400]\n", 38400},
      {"CONNECT FAX\r", -2, "\n[ Hayes code -2 ]\n", 0},
      {"+FCON fax\r", -2, "\n[ Hayes code -2 ]\n", 0},
      {"VOICE\r", 12, "\n[Voice..]\n", 0},
      {"RINGING\r", 11, "\n[Ringing..]\n", 0},
      {"RING\r", 2, "\n[Ring!]\n", 0},
      {"OK\r", 0, "\n[Received OK signal]\n", 0},
      {"ERROR\r", 4, "\n[Hayes ERROR code]\n", 0},
      {(std::string(64, 'A') + "\r"), 4, "\n[Hayes ERROR code]\n", 0},  // 64 fit: garbage
      {(std::string(65, 'A') + "\r"), -1, "", 0},
      {(std::string(200, 'B') + "\r"), -1, "", 0},
      {"\x01\x02\xa3#%&\x8d", 4, "\n[Hayes ERROR code]\n", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.response);
    caller = fake_caller{};
    caller_line.line_speed = 0;
    EXPECT_EQ(reply_to(r.response), r.code);
    EXPECT_TRUE(caller.typed.empty());  // the whole line was read
    said.clear();
    EXPECT_EQ(modem_result(r.code), r.speed != 0);
    EXPECT_EQ(said, r.message);
    EXPECT_EQ(caller_line.line_speed, r.speed);
  }
}

TEST_F(modem_test, UnknownLinesAndEcho) {
  EXPECT_EQ(reply_to("HELLO\r"), 4);
  EXPECT_NE(said.find("[ Barf: HELLO ]\n"), std::string::npos);
  // The modem echoes the command: the answer is on the next line.
  EXPECT_EQ(reply_to("ATA\r\nCONNECT 1200\r\n"), 5);
  EXPECT_NE(said.find("[ Echo should't be on - waaah! ]\n"), std::string::npos);
  conf.fax.clear();  // no fax text: no fax detection
  EXPECT_EQ(reply_to("CONNECT FAX\r"), 1);
}

TEST_F(modem_test, CommandStringsAndSpecialCharacters) {
  caller.type("OK\r");
  caller.wait_for = "ATS0=1\r";  // the answer comes after the command
  EXPECT_EQ(modem_send("AT`S0=1"), 0);
  EXPECT_EQ(caller.received, "\rATS0=1\r");
  EXPECT_EQ(modem_send(""), -1);
}

TEST_F(modem_test, CarrierLossEndsTheCallLost) {
  comm_table t = comm_driver;
  t.tt_carrier = [] { return 0; };
  comm_driver = t;
  caller_line.ignore_carrier = false;
  std::string reason;
  try {
    get_key();
  } catch (const call_end& end) {
    reason = end.reason;
  }
  EXPECT_EQ(reason, "LOST");
  EXPECT_NE(said.find("\n[carrier lost]\n"), std::string::npos);
  EXPECT_TRUE(caller_line.local_only);
}

TEST_F(modem_test, ShortDropIsIgnored) {
  static int looks = 0;
  looks = 0;
  comm_table t = comm_driver;
  t.tt_carrier = [] { return ++looks > 1 ? 1 : 0; };  // back after the first look
  comm_driver = t;
  caller_line.ignore_carrier = false;
  EXPECT_FALSE(carrier_lost());
  EXPECT_EQ(said.find("carrier lost"), std::string::npos);
}

TEST_F(modem_test, FossilSpeedByte) {
  line_format f;
  f.line_parity = 1;
  f.line_data_bits = 7;
  EXPECT_EQ(fossil_format_byte(2400, f), 0xBA);
  EXPECT_EQ(fossil_format_byte(7200, f), -1);
  EXPECT_EQ(fossil_format_byte(38400, line_format{}), 0x23);
}

// Choosing and opening the driver: refusals end with the "fail" code.
TEST(driver_choice, Refusals) {
  struct row {
    const char* driver;
    int device;
    const char* fossil;  // KOBBLE_FOSSIL, null for unset
    const char* message;
  };
  const row rows[] = {
      {"serial", 1, nullptr, ""},  // neither NATIVE nor FOSSIL: no message
      {"", 7, nullptr, "kobble -- device 7: no such port (1 to 4, or KOBBLE_LINE)\n"},
      {"native", 0, nullptr, "kobble -- device 0: no such port (1 to 4, or KOBBLE_LINE)\n"},
      {"fossil", 1, "987", "Error initializing FOSSIL driver..\n"},
      {"FOSSIL", 1, "3x", "Error initializing FOSSIL driver..\n"},
      {"", 1, "-1", "Error initializing FOSSIL driver..\n"},  // set: the automatic choice is FOSSIL
  };
  set_notice_sink(hear);
  unsetenv("KOBBLE_LINE");
  for (const row& r : rows) {
    SCOPED_TRACE(r.driver);
    conf = settings{};
    conf.fail = 100;
    conf.driver = r.driver;
    conf.device = r.device;
    if (r.fossil)
      setenv("KOBBLE_FOSSIL", r.fossil, 1);
    else
      unsetenv("KOBBLE_FOSSIL");
    said.clear();
    EXPECT_EQ(exit_code_of([] { tt_init(); }), 100);
    EXPECT_EQ(said, r.message);
  }
  unsetenv("KOBBLE_FOSSIL");
  set_notice_sink(nullptr);
  comm_driver = no_driver;
}

// A FOSSIL line handed over as a socket: a rate the FOSSIL table lacks is
// refused and the speed in force stays.
TEST(driver_choice, FossilOnASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  setenv("KOBBLE_FOSSIL", std::to_string(sv[1]).c_str(), 1);
  conf = settings{};
  conf.driver = "fossil";
  said.clear();
  set_notice_sink(hear);
  caller_line = line_flags{};
  tt_init();
  EXPECT_EQ(comm_driver.kind, 2);
  tt_speed(2400);
  tt_speed(7200);
  EXPECT_EQ(caller_line.line_speed, 2400);
  EXPECT_NE(said.find("[ 7200 unsupported ]\n"), std::string::npos);
  EXPECT_TRUE(tt_carrier());
  close(sv[0]);  // the far side goes
  EXPECT_FALSE(tt_ready());
  EXPECT_FALSE(tt_carrier());
  tt_close();
  unsetenv("KOBBLE_FOSSIL");
  comm_driver = no_driver;
  set_notice_sink(nullptr);
}

// The native driver on a pseudo-terminal: the locked rate is what the
// port runs at while line_speed keeps the reported speed (the kernel keeps
// a pseudo-terminal at 8 bits whatever parity is asked); dropping DTR closes our side (the far side sees the hang-up)
// and raising it opens it again.
TEST(driver_choice, NativeOnAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  setenv("KOBBLE_LINE", name, 1);
  unsetenv("KOBBLE_FOSSIL");
  conf = settings{};
  conf.driver = "native";
  conf.locked = 19200;
  caller_line = line_flags{};
  line_fmt = line_format{};
  tt_init();
  EXPECT_EQ(comm_driver.kind, 1);
  tt_speed(2400);
  EXPECT_EQ(caller_line.line_speed, 2400);
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(tt_carrier());
  ASSERT_EQ(write(master, "hi", 2), 2);
  pollfd p{tt_wait_fd(), POLLIN, 0};
  poll(&p, 1, 2000);
  EXPECT_EQ(tt_peek(), 'h');
  tt_dtr_off();
  char c;
  EXPECT_EQ(read(master, &c, 1), -1);  // EIO: nobody has our side open
  EXPECT_FALSE(tt_carrier());
  tt_dtr_on();
  EXPECT_TRUE(tt_carrier());
  tt_putc('x');
  tt_flush();  // output waits in the driver until it is sent
  EXPECT_EQ(read(master, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  tt_close();
  close(master);
  unsetenv("KOBBLE_LINE");
  comm_driver = no_driver;
  line_fmt = line_format{};
}

// A line without modem-control lines (a pseudo-terminal here, a socket
// alike) has no modem to settle: hanging up closes it and is complete at
// once, without the nap a modem needs with DTR low.
TEST(driver_choice, HangUpOnAPseudoTerminalNeedsNoNap) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  setenv("KOBBLE_LINE", name, 1);
  unsetenv("KOBBLE_FOSSIL");
  conf = settings{};
  conf.driver = "native";
  conf.debug_modem = true;
  caller_line = line_flags{};
  line_fmt = line_format{};
  memory_screen screen;
  console_attach(-1, screen.file(), false, false);
  tt_init();
  caller_line.local_only = false;  // a caller is on the line
  ASSERT_TRUE(tt_carrier());
  hang_up();
  EXPECT_EQ(screen.text().find("napping"), std::string::npos) << screen.text();
  EXPECT_NE(screen.text().find("*MODEM: hangup complete\n"), std::string::npos) << screen.text();
  EXPECT_EQ(screen.text().find("carrier never dropped"), std::string::npos);
  char c;
  EXPECT_EQ(read(master, &c, 1), -1);  // EIO: the line is closed
  EXPECT_FALSE(tt_carrier());
  tt_close();
  console_detach();
  close(master);
  unsetenv("KOBBLE_LINE");
  comm_driver = no_driver;
  line_fmt = line_format{};
}

TEST(driver_choice, CloseWithoutADriverSaysNothing) {
  conf = settings{};
  conf.debug_modem = true;
  memory_screen screen;
  console_attach(-1, screen.file(), false, false);
  tt_close();
  EXPECT_EQ(screen.text(), "");
  console_detach();
}

}  // namespace
