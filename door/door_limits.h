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

enum class admission { ok, too_many_calls, too_often };

struct address_limits {
  int per_address;
  int rate_count;
  int rate_seconds;
  std::map<std::string, int> active;                   // calls running per address
  std::map<std::string, std::deque<int64_t>> recent;   // connection times within the window

  address_limits(int per, int count, int seconds) : per_address(per), rate_count(count), rate_seconds(seconds) {}
  // Records the attempt (refused ones count too, so a client that keeps
  // hammering stays refused) and says whether it may come in.
  admission admit(const std::string& address, int64_t now);
  void opened(const std::string& address) { ++active[address]; }
  void closed(const std::string& address);
  // Forgets addresses whose window has passed; keeps the maps small.
  void prune(int64_t now);
};
