// The front door's configuration and its admission rules.
#include "door/door_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "door/door_limits.h"

TEST(DoorConfig, NodeLists) {
  std::vector<int> nodes;
  // A range lists every node from its first to its last number.
  ASSERT_TRUE(parse_node_list("1-4", nodes));
  EXPECT_EQ(nodes, (std::vector<int>{1, 2, 3, 4}));
  // Commas and blanks both separate items, and nodes stay in the order given, not sorted.
  ASSERT_TRUE(parse_node_list("7, 2 10-11", nodes));
  EXPECT_EQ(nodes, (std::vector<int>{7, 2, 10, 11}));
  // Rejected are an empty list, nodes 0 and 1000, a reversed range, a missing or doubled range
  // end, a non-number, and any node named twice, whether by overlapping ranges or by repeating it.
  for (const char* bad : {"", "0", "1000", "4-1", "1-3 2", "a", "1-", "-3", "2--3", "1 1"})
    EXPECT_FALSE(parse_node_list(bad, nodes)) << bad;
}

TEST(DoorConfig, ListenAddresses) {
  struct row {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const row rows[] = {
      {"2323", true, "", 2323},
      {"127.0.0.1:23", true, "127.0.0.1", 23},
      {"[::1]:2222", true, "::1", 2222},
      {"off", true, "", -1},
      {"", true, "", -1},
      {"::1:22", false, "", 0},
      {"host:99999", false, "", 0},
      {"host:", false, "", 0},
      {"[::1]2222", false, "", 0},
  };
  for (const row& r : rows) {
    listen_address a;
    EXPECT_EQ(parse_listen(r.text, a), r.ok) << r.text;
    if (!r.ok) continue;
    EXPECT_EQ(a.host, r.host) << r.text;
    EXPECT_EQ(a.port, r.port) << r.text;
  }
}

TEST(DoorConfig, ReadsEveryKeyAndNamesTheBadLine) {
  char path[] = "/tmp/doorconfXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream f(path);
    // Words after # are stripped from a value, so static is read without its trailing comment.
    f << "# a comment\nstatic: /srv/bbs/static   # trailing comment\nnodes: 1-2\ntelnet: 2323\nssh: off\n"
         "state: /var/lib/door\nhandover: FOSSIL\nspeed: 19200\nper-address: 3\nrate: 5 60\ngrace: 30\n"
         "stall: 9\nnegotiate: 250\nlost-wait: 1\nprogram: /usr/bin/kobble\nbacklog: 512\nlogin-time: 60\n"
         "login-per-address: 2\ninput-rate: 100000\nlogin-input-rate: 2000\nexempt: 10.0.0.0/8, ::1\n";
  }
  door_config c;
  std::string error;
  ASSERT_TRUE(read_door_config(path, c, error)) << error;
  EXPECT_EQ(c.static_file, "/srv/bbs/static");
  EXPECT_EQ(c.mode, handover::fossil);
  EXPECT_EQ(c.speed, 19200);
  EXPECT_EQ(c.rate_count, 5);
  EXPECT_EQ(c.rate_seconds, 60);
  EXPECT_EQ(c.telnet.port, 2323);
  EXPECT_FALSE(c.ssh.enabled());
  EXPECT_EQ(c.kobble_program, "/usr/bin/kobble");
  EXPECT_EQ(c.backlog, 512);
  EXPECT_EQ(c.login_time, 60);
  EXPECT_EQ(c.login_per_address, 2);
  EXPECT_EQ(c.input_rate, 100000);
  EXPECT_EQ(c.login_input_rate, 2000);
  EXPECT_EQ(c.exempt, (std::vector<std::string>{"10.0.0.0/8", "::1"}));

  for (const char* bad : {"exempt: example.org", "exempt: 10.0.0.0/33", "exempt: ::1/129", "input-rate: 10",
                          "login-time: -1", "backlog: many"}) {
    { std::ofstream(path) << "static: /s\nnodes: 1\nstate: /d\ntelnet: 23\n" << bad << "\n"; }
    EXPECT_FALSE(read_door_config(path, c, error)) << bad;
    EXPECT_NE(error.find(":5: "), std::string::npos) << error;
  }
  { std::ofstream(path) << "static: /s\nnodes: 1\nstate: /d\ntelnet: 23\nexempt: none\n"; }
  ASSERT_TRUE(read_door_config(path, c, error)) << error;
  EXPECT_TRUE(c.exempt.empty());

  { std::ofstream(path) << "static: /s\nnodes: 1\nstate: /d\ntelnet: 23\nrate: 5\n"; }
  EXPECT_FALSE(read_door_config(path, c, error));
  EXPECT_NE(error.find(":5: rate"), std::string::npos) << error;
  EXPECT_FALSE(read_door_config("/nonexistent/door.conf", c, error));
  unlink(path);
}

TEST(DoorStaticFile, LastSettingWins) {
  char path[] = "/tmp/doorstaticXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream(path)
        << "# kobble: /not/this\nkobble: /first\n kobble: /indented is a comment\nKOBBLE:   /srv/bbs  \n";
  }
  // The key matches regardless of case, lines starting with # or a blank are skipped, the last
  // setting wins, and blanks around the value are trimmed.
  EXPECT_EQ(static_file_value(path, "kobble"), "/srv/bbs");
  // A key the file does not set gives the empty string.
  EXPECT_EQ(static_file_value(path, "user"), "");
  unlink(path);
}

TEST(DoorLimits, PoolHandsOutEachNodeOnce) {
  // Nodes are handed out in the order given, and take returns 0 once none are free.
  node_pool pool({3, 1, 2});
  EXPECT_EQ(pool.take(), 3);
  EXPECT_EQ(pool.take(), 1);
  EXPECT_EQ(pool.take(), 2);
  EXPECT_EQ(pool.take(), 0);
  pool.give(1);
  pool.give(9);  // never taken: ignored
  EXPECT_EQ(pool.free_count(), 1);
  EXPECT_EQ(pool.take(), 1);
}

TEST(DoorLimits, CallsAtOnceAndRatePerAddress) {
  // Constructed here with two calls at once per address and three attempts per 10 seconds, which
  // the steps below bear out.
  address_limits limits(2, 3, 10);
  EXPECT_EQ(limits.admit("a", 100), admission::ok);
  limits.opened("a");
  EXPECT_EQ(limits.admit("a", 100), admission::ok);
  limits.opened("a");
  EXPECT_EQ(limits.admit("b", 100), admission::ok);  // other addresses are not held up
  // Two calls from a are open, so a third is refused even though the rate still allows it.
  EXPECT_EQ(limits.admit("a", 101), admission::too_many_calls);
  // Refused attempts count toward the rate as well: this is the fourth attempt, counting the one
  // refused at 101.
  EXPECT_EQ(limits.admit("a", 102), admission::too_often);  // the fourth attempt within 10 s
  limits.closed("a");
  EXPECT_EQ(limits.admit("a", 103), admission::too_often);  // still hammering
  // By 113 the attempts at 100 to 102 are more than 10 seconds old.
  EXPECT_EQ(limits.admit("a", 113), admission::ok);         // the window has passed
  limits.prune(200);
  // Pruning at 200 drops every address whose attempts are all outside the window, so nothing
  // remains.
  EXPECT_TRUE(limits.recent.empty());
}

TEST(DoorLimits, ExemptAddresses) {
  const std::vector<std::string> list{"127.0.0.0/8", "::1", "192.0.2.128/25", "2001:db8::/32"};
  struct row {
    const char* address;
    bool in;
  };
  const row rows[] = {
      {"127.0.0.1", true},    {"127.255.0.9", true},      {"128.0.0.1", false},      {"::1", true},
      {"::2", false},         {"192.0.2.200", true},      {"192.0.2.127", false},    {"2001:db8:1::5", true},
      {"2001:db9::1", false}, {"::ffff:127.0.0.1", true}, {"not an address", false}, {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(address_in(r.address, list), r.in) << r.address;
}

TEST(DoorLimits, OneCallAtTheLoginPromptPerAddress) {
  address_limits limits(4, 100, 10);
  limits.exempt = {"127.0.0.1"};
  EXPECT_EQ(limits.admit("a", 1), admission::ok);
  limits.opened("a");
  limits.login_started("a");
  // While a has a call at the login prompt, another call from a is refused; other addresses are
  // not affected.
  EXPECT_EQ(limits.admit("a", 1), admission::still_logging_in);
  EXPECT_EQ(limits.admit("b", 1), admission::ok);
  limits.login_ended("a");  // logged in
  EXPECT_EQ(limits.admit("a", 2), admission::ok);
  // Ten calls at the prompt from the exempt address are all admitted, so the exempt list skips
  // both the login-prompt rule and the limit of four calls at once.
  for (int i = 0; i < 10; ++i) {  // the exempt address is held to nothing
    limits.opened("127.0.0.1");
    limits.login_started("127.0.0.1");
    EXPECT_EQ(limits.admit("127.0.0.1", 3), admission::ok);
  }
}
