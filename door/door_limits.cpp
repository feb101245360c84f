/*
 * Keeps the admission bookkeeping. node_pool hands out node numbers in their configured order and
 * takes them back. address_limits counts, for each caller address, the attempts within a sliding
 * window, the calls running and the calls still at login. admit reads the counts that
 * opened/closed and login_started/login_ended keep, and prune drops windows that have passed.
 */
#include "door/door_limits.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

// The first free node in list order wins, so nodes early in the list are reused first.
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

namespace {

// The address as 16 bytes, IPv4 as an IPv4-mapped IPv6 address, so that one
// comparison serves both.
bool address_bytes(const std::string& text, unsigned char out[16], bool& v4) {
  // IPv4 becomes ::ffff:a.b.c.d (ten zero bytes, two 0xFF, then the four bytes).
  unsigned char four[4];
  v4 = inet_pton(AF_INET, text.c_str(), four) == 1;
  if (v4) {
    memset(out, 0, 10);
    out[10] = out[11] = 0xFF;
    memcpy(out + 12, four, 4);
    return true;
  }
  return inet_pton(AF_INET6, text.c_str(), out) == 1;
}

}  // namespace

bool address_in(const std::string& address, const std::vector<std::string>& list) {
  unsigned char a[16];
  bool a4 = false;
  if (!address_bytes(address, a, a4)) return false;
  for (const std::string& entry : list) {
    size_t slash = entry.find('/');
    unsigned char e[16];
    bool e4 = false;
    if (!address_bytes(entry.substr(0, slash), e, e4)) continue;
    int bits = e4 ? 32 : 128;
    if (slash != std::string::npos) bits = atoi(entry.c_str() + slash + 1);
    if (e4) bits += 96;
    if (bits > 128 || bits < 0) continue;
    bool match = memcmp(a, e, static_cast<size_t>(bits / 8)) == 0;
    if (match && bits % 8) {
      unsigned mask = (0xFF00u >> (bits % 8)) & 0xFF;
      match = (a[bits / 8] & mask) == (e[bits / 8] & mask);
    }
    if (match) return true;
  }
  return false;
}

void address_limits::login_ended(const std::string& address) {
  auto it = logging_in.find(address);
  if (it == logging_in.end()) return;
  if (--it->second <= 0) logging_in.erase(it);
}

admission address_limits::admit(const std::string& address, int64_t now) {
  if (address_in(address, exempt)) return admission::ok;
  auto& times = recent[address];
  while (!times.empty() && times.front() <= now - rate_seconds) times.pop_front();
  times.push_back(now);
  // With rate_count 10, the eleventh attempt within the window is refused, and it still counts
  // against later attempts.
  if (times.size() > static_cast<size_t>(rate_count)) {
    // Only the last rate_count attempts matter for the verdict.
    while (times.size() > static_cast<size_t>(rate_count) + 1) times.pop_front();
    return admission::too_often;
  }
  auto it = active.find(address);
  if (it != active.end() && it->second >= per_address) return admission::too_many_calls;
  auto li = logging_in.find(address);
  if (li != logging_in.end() && li->second >= login_per_address) return admission::still_logging_in;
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
