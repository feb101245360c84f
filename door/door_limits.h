// Who may come in: the pool of free nodes, and the limits per caller
// address (calls at once, connections within a short time). Pure
// bookkeeping; the listener asks before it hands a connection a node.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct node_pool {
  std::vector<int> nodes;
  std::vector<bool> used;

  explicit node_pool(std::vector<int> numbers) : nodes(std::move(numbers)), used(nodes.size(), false) {}
  int take();           // a free node number, or 0 when every node is busy
  void give(int node);  // back to the pool; a number not taken is ignored
  int free_count() const;
};

enum class admission { ok, too_many_calls, too_often, still_logging_in };

// Is the address (as the door writes it: dotted IPv4, or IPv6) within one
// of the entries ("127.0.0.0/8", "::1", "192.0.2.7")?
bool address_in(const std::string& address, const std::vector<std::string>& list);

struct address_limits {
  int per_address;
  int rate_count;
  int rate_seconds;
  std::map<std::string, int> active;                  // calls running per address
  std::map<std::string, std::deque<int64_t>> recent;  // connection times within the window
  int login_per_address = 1;
  std::map<std::string, int> logging_in;  // calls on a node, not logged in yet
  std::vector<std::string> exempt;

  address_limits(int per, int count, int seconds) : per_address(per), rate_count(count), rate_seconds(seconds) {}
  // Records the attempt (refused ones count too, so a client that keeps
  // hammering stays refused) and says whether it may come in. An exempt
  // address always may.
  admission admit(const std::string& address, int64_t now);
  void opened(const std::string& address) { ++active[address]; }
  void closed(const std::string& address);
  // A call from the address took a node and is at the login prompt; it
  // logged in (or ended without).
  void login_started(const std::string& address) { ++logging_in[address]; }
  void login_ended(const std::string& address);
  // Forgets addresses whose window has passed; keeps the maps small.
  void prune(int64_t now);
};
