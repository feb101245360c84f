/*
 * Reads the door's "key: value" configuration into a door_config and supplies the small parsers it
 * needs: bounded integers, node lists, listen addresses and address lists. read_door_config resets
 * conf to its defaults and passes each line through split_line. It then acts on the key and stops
 * at the first bad line with a "file:line: what" error. Only after the whole file does it check
 * the keys that must be named and the settings that must agree. static_file_value and
 * system_backlog read other files and are used apart from it.
 */
#include "door/door_config.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>

#include "platform/text.h"

namespace {

// What is trimmed off a line and its parts: blanks, tabs and line ends.
constexpr std::string_view line_blanks = " \t\r\n";

// Base-10 strtol; fails on empty text, any trailing character ("12s", "12 "), overflow (errno set)
// or a value outside lo..hi, and leaves out untouched on failure.
bool parse_int(const std::string& text, long lo, long hi, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The cast cannot lose value while hi fits in an int, which holds for every int target in this
// file (the largest bound is 100000).
bool parse_int(const std::string& text, long lo, long hi, int& out) {
  long v = 0;
  if (!parse_int(text, lo, hi, v)) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits "key: value", dropping comments ("#" at the start of a line or
// after a blank).
bool split_line(std::string line, std::string& key, std::string& value) {
  // A "#" counts as a comment only at the line's start or after a blank or tab, so in "static:
  // /a#b # note" the first "#" is kept and " # note" is dropped.
  size_t hash = line.find('#');
  while (hash != std::string::npos && hash > 0 && line[hash - 1] != ' ' && line[hash - 1] != '\t')
    hash = line.find('#', hash + 1);
  if (hash != std::string::npos) line.erase(hash);
  line = trim(line, line_blanks);
  // A blank or comment-only line is accepted with key left as the caller passed it; the caller
  // passes fresh empty strings, so an empty key means "skip this line".
  if (line.empty()) return true;
  // Splitting at the first colon lets the value hold colons: "telnet: [::1]:2323" gives key
  // "telnet" and value "[::1]:2323".
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = trim(line.substr(0, colon), line_blanks);
  value = trim(line.substr(colon + 1), line_blanks);
  // A line such as ": x" has an empty key and is rejected, unlike a blank line.
  return !key.empty();
}

}  // namespace

// Each word is a number or "lo-hi"; "3-1" fails on hi < lo and "5-" on the empty upper half. seen
// catches repeats across words, so "1-4 3" fails at 3. On failure nodes may already hold the
// numbers before the bad word.
bool parse_node_list(const std::string& text, std::vector<int>& nodes) {
  nodes.clear();
  std::set<int> seen;
  for (const std::string& word : split_words(text)) {
    size_t dash = word.find('-');
    int lo = 0, hi = 0;
    if (dash == std::string::npos) {
      if (!parse_int(word, 1, 999, lo)) return false;
      hi = lo;
    } else if (!parse_int(word.substr(0, dash), 1, 999, lo) || !parse_int(word.substr(dash + 1), 1, 999, hi) ||
               hi < lo) {
      return false;
    }
    for (int n = lo; n <= hi; ++n) {
      if (!seen.insert(n).second) return false;
      nodes.push_back(n);
    }
  }
  return !nodes.empty();
}

// Resetting addr leaves port at -1, so empty text or "off" (any case) means not listening. A bad
// port also leaves port at -1.
bool parse_listen(const std::string& text, listen_address& addr) {
  addr = listen_address{};
  if (text.empty() || strcasecmp(text.c_str(), "off") == 0) return true;
  std::string port = text;
  // "[::1]:2323" gives host "::1"; the bracket must be followed directly by ":" and at least one
  // more character.
  if (text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    addr.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    addr.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (addr.host.find(':') != std::string::npos) return false;  // IPv6 needs brackets
  }
  return parse_int(port, 0, 65535, addr.port);
}

// Each key simply overwrites its field, and the list parsers clear their vectors first, so when a
// key appears twice the last line wins.
bool read_door_config(const std::string& path, door_config& conf, std::string& error) {
  conf = door_config{};
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot read the configuration";
    return false;
  }
  std::string line;
  int number = 0;
  // fail captures number by reference, so the error names the line being read when it is called.
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  bool have_nodes = false;
  while (std::getline(in, line)) {
    ++number;
    std::string key, v;
    if (!split_line(line, key, v)) return fail("not a \"key: value\" line");
    if (key.empty()) continue;
    if (key == "static") {
      conf.static_file = v;
    } else if (key == "nodes") {
      if (!parse_node_list(v, conf.nodes)) return fail("nodes: a list of numbers 1..999 and ranges, each once");
      have_nodes = true;
    } else if (key == "telnet" || key == "ssh") {
      // telnet and ssh share one branch; the ternary picks which listen_address is filled, and the
      // message names the key that was given.
      if (!parse_listen(v, key == "telnet" ? conf.telnet : conf.ssh))
        return fail(key + ": a port, host:port, [v6-address]:port or off");
    } else if (key == "web") {
      if (!parse_listen(v, conf.web)) return fail("web: a port, host:port, [v6-address]:port or off");
    } else if (key == "web-cert") {
      conf.web_cert = v;
    } else if (key == "web-key") {
      conf.web_key = v;
    } else if (key == "web-plain" || key == "web-proxy") {
      // The reference picks the field that "yes" or "no" (any case) sets; any other word is an
      // error.
      bool& flag = key == "web-plain" ? conf.web_plain : conf.web_proxy;
      if (strcasecmp(v.c_str(), "yes") == 0)
        flag = true;
      else if (strcasecmp(v.c_str(), "no") == 0)
        flag = false;
      else
        return fail(key + ": yes or no");
    } else if (key == "web-page") {
      conf.web_page = v;
    } else if (key == "web-title") {
      conf.web_title = v;
    } else if (key == "state") {
      conf.state_dir = v;
    } else if (key == "program") {
      conf.kobble_program = v;
    } else if (key == "handover") {
      if (strcasecmp(v.c_str(), "line") == 0)
        conf.mode = handover::line;
      else if (strcasecmp(v.c_str(), "fossil") == 0)
        conf.mode = handover::fossil;
      else if (strcasecmp(v.c_str(), "console") == 0)
        conf.mode = handover::console;
      else
        return fail("handover: line, fossil or console");
    } else if (key == "speed") {
      if (!parse_int(v, 1, 4000000, conf.speed)) return fail("speed: a number of bits per second");
    } else if (key == "per-address") {
      if (!parse_int(v, 1, 10000, conf.per_address)) return fail("per-address: a number from 1");
    } else if (key == "rate") {
      // The value is split at its first blank, tab or slash, so "10 60" and "10/60" both mean 10
      // connections in 60 seconds.
      size_t sp = v.find_first_of(" \t/");
      if (sp == std::string::npos || !parse_int(trim(v.substr(0, sp), line_blanks), 1, 100000, conf.rate_count) ||
          !parse_int(trim(v.substr(sp + 1), line_blanks), 1, 86400, conf.rate_seconds))
        return fail("rate: <connections> <seconds>");
    } else if (key == "grace") {
      if (!parse_int(v, 0, 86400, conf.grace)) return fail("grace: seconds");
    } else if (key == "stall") {
      if (!parse_int(v, 1, 86400, conf.stall)) return fail("stall: seconds");
    } else if (key == "negotiate") {
      if (!parse_int(v, 0, 60000, conf.negotiate_ms)) return fail("negotiate: milliseconds");
    } else if (key == "lost-wait") {
      if (!parse_int(v, 0, 60, conf.lost_wait)) return fail("lost-wait: seconds");
    } else if (key == "backlog") {
      // 0 is kept as given here; main replaces it with system_backlog().
      if (!parse_int(v, 0, 1 << 20, conf.backlog))
        return fail("backlog: a number of connections (0: the system's maximum)");
    } else if (key == "login-time") {
      if (!parse_int(v, 0, 86400, conf.login_time)) return fail("login-time: seconds (0: no limit)");
    } else if (key == "login-per-address") {
      if (!parse_int(v, 1, 10000, conf.login_per_address)) return fail("login-per-address: a number from 1");
    } else if (key == "input-rate") {
      // These two are long fields, so the long overload is used, with floors of 1024 and 256 bytes
      // a second.
      if (!parse_int(v, 1024, 1L << 30, conf.input_rate)) return fail("input-rate: bytes a second, from 1024");
    } else if (key == "login-input-rate") {
      if (!parse_int(v, 256, 1L << 30, conf.login_input_rate))
        return fail("login-input-rate: bytes a second, from 256");
    } else if (key == "exempt") {
      if (!parse_address_list(v, conf.exempt)) return fail("exempt: addresses or address/prefix, or none");
    } else if (key == "console") {
      // Only "tmux" or "off" (any case) is accepted, and only "tmux" switches the console on.
      if (strcasecmp(v.c_str(), "tmux") != 0 && strcasecmp(v.c_str(), "off") != 0) return fail("console: tmux or off");
      conf.tmux_console = strcasecmp(v.c_str(), "tmux") == 0;
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  auto missing = [&](const std::string& what) {
    error = path + ": " + what;
    return false;
  };
  // These checks run after the whole file and carry no line number, because the fault is a missing
  // or mismatched key, not a bad line.
  if (conf.static_file.empty()) return missing("static: the system's static file must be named");
  // have_nodes is checked rather than conf.nodes, though parse_node_list already refuses an empty
  // list.
  if (!have_nodes) return missing("nodes: the pool of node numbers must be named");
  if (conf.state_dir.empty()) return missing("state: a directory for the door's own files must be named");
  if (!conf.telnet.enabled() && !conf.ssh.enabled() && !conf.web.enabled())
    return missing("neither telnet nor ssh nor web is switched on");
  if (conf.web_cert.empty() != conf.web_key.empty())
    return missing("web-cert and web-key: name both files, or neither");
  // A web listener with no certificate must be explicitly allowed plain HTTP; with a certificate,
  // web_plain may be either.
  if (conf.web.enabled() && conf.web_cert.empty() && !conf.web_plain)
    return missing("web: name web-cert and web-key for HTTPS, or allow plain HTTP with \"web-plain: yes\"");
  return true;
}

// Reads the whole file and keeps the last match. Lines starting with "#", ";", a blank or a tab,
// and lines without a colon, are skipped. The key is the text before the colon, cut at its first
// blank or tab and compared without case: "Kobble : /bbs" matches "kobble" with value "/bbs". An
// unreadable file gives an empty result.
std::string static_file_value(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line, found;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == ' ' || line[0] == '\t') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    k = k.substr(0, k.find_first_of(" \t"));
    if (strcasecmp(k.c_str(), key.c_str()) != 0) continue;
    found = trim(line.substr(colon + 1), line_blanks);
  }
  return found;
}

bool parse_address_list(const std::string& text, std::vector<std::string>& list) {
  list.clear();
  if (strcasecmp(trim(text, line_blanks).c_str(), "none") == 0) return true;
  for (const std::string& word : split_words(text)) {
    std::string host = word.substr(0, word.find('/'));
    unsigned char buf[16];
    bool v4 = inet_pton(AF_INET, host.c_str(), buf) == 1;
    if (!v4 && inet_pton(AF_INET6, host.c_str(), buf) != 1) return false;
    if (word.size() > host.size()) {
      int bits = 0;
      if (!parse_int(word.substr(host.size() + 1), 0, v4 ? 32 : 128, bits)) return false;
    }
    list.push_back(word);
  }
  return true;
}

// If the file is missing or its content does not parse, value stays 0. The result is never below
// 4096, so a value of 128 becomes 4096. The INT_MAX bound keeps the cast exact.
int system_backlog() {
  long value = 0;
  std::ifstream in("/proc/sys/net/core/somaxconn");
  std::string text;
  if (in >> text) parse_int(text, 1, INT_MAX, value);
  return static_cast<int>(std::max(value, 4096L));
}
