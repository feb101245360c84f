// The nodes' state files and the messages between callers, on a temporary
// nodes directory: live and stale nodes, the refusals of a message, and
// what a message may hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/node_state.h"

namespace {

struct nodes_fixture : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/nodesXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A node with a caller, run by this process (alive) or by pid.
  void on(int node, const std::string& name, pid_t pid = getpid()) {
    node_state s;
    s.node = node;
    s.line = "127.0.0.1";
    s.state = "on-line";
    s.name = name;
    s.where = "command prompt";
    s.pid = pid;
    s.started = process_start_time(pid);
    ASSERT_TRUE(write_node_state(dir, s));
  }
  // A process that has ended: its pid with the start time it had.
  pid_t dead_pid(uint64_t* started) {
    pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    *started = process_start_time(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return child;
  }
};

TEST_F(nodes_fixture, RoundTripAndStaleNodesCleared) {
  on(2, "bob");
  uint64_t started = 0;
  pid_t gone = dead_pid(&started);
  node_state stale;
  stale.node = 7;
  stale.state = "on-line";
  stale.name = "ghost";
  stale.pid = gone;
  stale.started = started;
  ASSERT_TRUE(write_node_state(dir, stale));
  // A pid reused by another process is not the node: the start time differs.
  node_state reused = stale;
  reused.node = 8;
  reused.pid = getpid();
  ASSERT_TRUE(write_node_state(dir, reused));

  auto nodes = list_nodes(dir);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].node, 2);
  EXPECT_EQ(nodes[0].name, "bob");
  EXPECT_EQ(nodes[0].where, "command prompt");
  EXPECT_FALSE(std::filesystem::exists(node_state_path(dir, 7)));
  EXPECT_FALSE(std::filesystem::exists(node_state_path(dir, 8)));
}

TEST_F(nodes_fixture, ValuesStayOnTheirLine) {
  node_state s;
  s.node = 3;
  s.state = "in a door";
  s.where = "door\nname: root";
  s.pid = getpid();
  s.started = process_start_time(getpid());
  ASSERT_TRUE(write_node_state(dir, s));
  node_state back;
  ASSERT_TRUE(read_node_state(node_state_path(dir, 3), back));
  EXPECT_EQ(back.where, "door^Jname: root");
  EXPECT_EQ(back.name, "");
}

TEST(printable_message, ControlBytesShownAsCaretLetters) {
  struct {
    std::string in, out;
  } cases[] = {
      {"hi", "hi"},         {"a\x1b[2Jb", "a^[[2Jb"},       {std::string("x\0y", 3), "x^@y"}, {"bell\a", "bell^G"},
      {"del\x7f", "del^?"}, {"tab\tnl\r\n", "tab^Inl^M^J"}, {"\xe9t\xe9", "\xe9t\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_message(c.in), c.out) << c.in;
  EXPECT_EQ(printable_message(std::string(5000, 'x')).size(), max_message_text);
}

TEST_F(nodes_fixture, MessageReachesTheCallerOnce) {
  on(1, "ann");
  on(2, "bob");
  EXPECT_EQ(send_node_message(dir, 1, "BOB", "hello\x1b[31m", 1000), send_result::sent);
  auto got = take_node_messages(dir, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, "ann");
  EXPECT_EQ(got[0].sent, 1000);
  EXPECT_EQ(got[0].text, "hello^[[31m");
  EXPECT_TRUE(take_node_messages(dir, 2).empty());
}

TEST_F(nodes_fixture, Refusals) {
  on(1, "ann");
  on(2, "bob");
  EXPECT_EQ(send_node_message(dir, 1, "carol", "hi", 1000), send_result::no_such_caller);
  // A sender whose node is not on cannot send.
  EXPECT_EQ(send_node_message(dir, 5, "bob", "hi", 1000), send_result::failed);
  // flood_count within flood_seconds, then refused; later allowed again.
  for (int i = 0; i < flood_count; ++i) EXPECT_EQ(send_node_message(dir, 1, "bob", "m", 1000 + i), send_result::sent);
  EXPECT_EQ(send_node_message(dir, 1, "bob", "m", 1010), send_result::flood);
  EXPECT_EQ(send_node_message(dir, 1, "bob", "m", 1000 + flood_seconds + 10), send_result::sent);
  // Bob's node is taken over by another caller: the old messages are not his.
  on(2, "carol");
  EXPECT_TRUE(take_node_messages(dir, 2).empty());
}

TEST_F(nodes_fixture, TooManyWaiting) {
  on(2, "bob");
  for (int sender = 10; sender < 10 + max_waiting; ++sender) {
    on(sender, "user" + std::to_string(sender));
    ASSERT_EQ(send_node_message(dir, sender, "bob", "m", 1000), send_result::sent);
  }
  on(99, "late");
  EXPECT_EQ(send_node_message(dir, 99, "bob", "m", 1000), send_result::too_many_waiting);
  EXPECT_EQ(take_node_messages(dir, 2).size(), static_cast<size_t>(max_waiting));
}

TEST_F(nodes_fixture, MessageToACallerWhoLeftIsRefused) {
  on(1, "ann");
  uint64_t started = 0;
  pid_t gone = dead_pid(&started);
  node_state left;
  left.node = 2;
  left.state = "on-line";
  left.name = "bob";
  left.pid = gone;
  left.started = started;
  ASSERT_TRUE(write_node_state(dir, left));
  EXPECT_EQ(send_node_message(dir, 1, "bob", "hi", 1000), send_result::no_such_caller);
}

}  // namespace
