// The relays: one process per connection copies between the caller's
// connection and the node's terminal, speaking telnet or SSH to the caller.
// Each returns how the call ended (call_end) and leaves no kobble behind.
#pragma once

#include <string>

#include "door/door_config.h"
#include "door/node_call.h"

struct relay_setup {
  const door_config* conf = nullptr;
  int node = 0;
  std::string address;    // the caller's, for messages
  int signal_fd = -1;     // SIGCHLD (kobble ended) and SIGTERM (the door hangs up)
  std::string busy_text;  // node 0: show this and close (SSH callers when every node is busy)
  int status_fd = -1;     // the door's status pipe (door_status messages)
};

// What a relay watches besides the bytes: has the caller logged in (the
// node's login notice), is the login time up, and how much more the caller
// may send now. A caller's input is metered: before the login at what a
// person types, after it at what a file transfer needs; what is over waits
// in the caller's own connection, never in ours.
struct call_watch {
  long long started_ms = 0;
  bool logged_in = false;
  double allowance = 0;  // bytes the caller may send now
  long long refilled_ms = 0;

  void start(const door_config& conf, long long now);
  // Reads the login notice when it is readable; true the moment the caller
  // logs in (the door is told then).
  bool check_notice(node_call& call, int status_fd);
  bool login_overdue(const door_config& conf, long long now) const;
  // Bytes the caller may send now (0: wait), after refilling for the time passed.
  size_t may_read(const door_config& conf, long long now);
  void took(size_t bytes) { allowance -= static_cast<double>(bytes); }
  // Milliseconds until some allowance is back.
  int wait_ms(const door_config& conf) const;
};

// The texts a relay says on its own.
std::string login_time_text(const door_config& conf);
std::string stopping_text(const door_config& conf);
extern const char* const hung_up_text;

int run_telnet_call(int sock, const relay_setup& setup);
int run_ssh_call(int sock, const relay_setup& setup, const std::string& host_key_path);

// The byte pump both relays share: what goes to kobble and to the caller,
// with limits so that neither side can make the other grow without end.
struct relay_buffers {
  static constexpr size_t limit = 64 * 1024;
  std::string to_node;
  std::string to_caller;
  long long caller_progress_ms = 0;  // the last time the caller took output
};

// Reads what kobble wrote (while from_node plus already_queued stay under
// the buffer limit) and writes what the caller typed. Returns false when
// the master reports the slave closed (kobble dropped DTR or is ending).
bool pump_master(node_call& call, std::string& from_node, std::string& to_node, size_t already_queued = 0);
// Reads every byte kobble left on the terminal after it ended.
void drain_master(node_call& call, std::string& from_node);
// Takes the signals from the relay's signalfd: true for SIGTERM/SIGINT
// (hang up), sets warn on SIGUSR1 (the door is stopping), and collects
// kobble on SIGCHLD.
bool read_relay_signal(int signal_fd, node_call& call, bool* warn = nullptr);
