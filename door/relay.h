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
  std::string address;  // the caller's, for messages
  int signal_fd = -1;   // SIGCHLD (kobble ended) and SIGTERM (the door hangs up)
  std::string busy_text;  // node 0: show this and close (SSH callers when every node is busy)
};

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
// Takes one signal from the relay's signalfd: true for SIGTERM/SIGINT
// (hang up), and collects kobble on SIGCHLD.
bool read_relay_signal(int signal_fd, node_call& call);
