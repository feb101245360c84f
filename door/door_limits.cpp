#include "door/door_limits.h"

int node_pool::take() {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!used[i]) {
      used[i] = true;
      return nodes[i];
    }
  }
  return 0;
}

void node_pool::give(int node) {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i] == node) used[i] = false;
}

int node_pool::free_count() const {
  int n = 0;
  for (bool u : used) n += !u;
  return n;
}

admission address_limits::admit(const std::string& address, int64_t now) {
  auto& times = recent[address];
  while (!times.empty() && times.front() <= now - rate_seconds) times.pop_front();
  times.push_back(now);
  if (times.size() > static_cast<size_t>(rate_count)) {
    // Only the last rate_count attempts matter for the verdict.
    while (times.size() > static_cast<size_t>(rate_count) + 1) times.pop_front();
    return admission::too_often;
  }
  auto it = active.find(address);
  if (it != active.end() && it->second >= per_address) return admission::too_many_calls;
  return admission::ok;
}

void address_limits::closed(const std::string& address) {
  auto it = active.find(address);
  if (it == active.end()) return;
  if (--it->second <= 0) active.erase(it);
}

void address_limits::prune(int64_t now) {
  for (auto it = recent.begin(); it != recent.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= now - rate_seconds) times.pop_front();
    it = times.empty() ? recent.erase(it) : std::next(it);
  }
}
