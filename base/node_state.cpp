// The nodes' state files and the messages between callers. See
// base/node_state.h.
#include "base/node_state.h"

#include "base/call_state.h"
#include "base/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace {

// A value on one line of the file: line breaks and other control bytes in
// what a caller chose (a forum name, a door name) are made visible.
std::string one_line(const std::string& v) { return printable_message(v); }

// Writes into a temporary file named after the path plus this process's id, so two writers never
// share one, then renames it over the path; a reader opens either the old file or the new one,
// never half of one. On a short write, a failed close or a failed rename, the temporary file is
// removed, the old file stays, and the result is false.
bool write_whole(const std::string& path, const std::string& body, mode_t mode) {
  std::string temp = path + ".new" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Reads from the descriptor's current offset until end of file; a read error also ends the loop,
// and what was read so far is returned.
std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// The message and sent files sit beside the node's own file, for example node3.msg and node3.sent.
std::string messages_path(const std::string& dir, int node) { return node_state_path(dir, node) + ".msg"; }
std::string sent_path(const std::string& dir, int node) { return node_state_path(dir, node) + ".sent"; }

// A lock on a file of the nodes directory, held while it lives.
struct file_lock {
  int fd = -1;
  // Opens the file (creating it only when flags include O_CREAT) and waits for an exclusive flock;
  // on any failure fd is -1, which every caller checks. Closing the descriptor in the destructor
  // releases the lock, and copying is deleted so it is closed once.
  file_lock(const std::string& path, int flags) {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~file_lock() {
    if (fd >= 0) close(fd);
  }
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;
};

// Always yields at least one piece: "a\nb\n" gives "a", "b" and a trailing "", and an empty string
// gives one empty piece, so callers skip or reject empty rows.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Fills found and is true only when the node's file reads, its writer still runs, it is past
// "waiting" and the logged-in name matches name in any case.
bool live_caller(const std::string& dir, int node, const std::string& name, node_state& found) {
  return read_node_state(node_state_path(dir, node), found) && node_alive(found) && found.state != "waiting" &&
         !found.name.empty() && strcasecmp(found.name.c_str(), name.c_str()) == 0;
}

}  // namespace

// For example admin "/srv/adm" gives "/srv/adm/nodes", and node 3 in it is "/srv/adm/nodes/node3".
std::string node_state_dir(const std::string& admin_dir) { return admin_dir + "/nodes"; }

std::string node_state_path(const std::string& dir, int node) { return dir + "/node" + std::to_string(node); }

bool write_node_state(const std::string& dir, const node_state& s) {
  std::ostringstream out;
  out << "node: " << s.node << "\n"
      << "line: " << one_line(s.line) << "\n"
      << "state: " << one_line(s.state) << "\n"
      << "name: " << one_line(s.name) << "\n"
      << "where: " << one_line(s.where) << "\n"
      << "since: " << s.since << "\n"
      << "login: " << s.login << "\n"
      << "paged: " << (s.paged ? 1 : 0) << "\n"
      << "console: " << one_line(s.console) << "\n"
      << "pid: " << s.pid << "\n"
      << "started: " << s.started << "\n";
  // The error is not checked: a directory that already exists is fine, and one that cannot be made
  // makes write_whole fail.
  mkdir(dir.c_str(), 0755);
  return write_whole(node_state_path(dir, s.node), out.str(), 0644);
}

// Keys may come in any order; unknown keys and rows without ": " are skipped, and a number that
// does not parse becomes 0. s is reset first, so absent keys keep their defaults; the file counts
// only with a node row and a positive pid.
bool read_node_state(const std::string& path, node_state& s) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text = read_all(fd);
  close(fd);
  s = node_state{};
  bool have_node = false;
  for (const std::string& row : split(text, '\n')) {
    size_t colon = row.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = row.substr(0, colon), value = row.substr(colon + 2);
    long long n = strtoll(value.c_str(), nullptr, 10);
    if (key == "node")
      s.node = static_cast<int>(n), have_node = true;
    else if (key == "line")
      s.line = value;
    else if (key == "state")
      s.state = value;
    else if (key == "name")
      s.name = value;
    else if (key == "where")
      s.where = value;
    else if (key == "since")
      s.since = n;
    else if (key == "login")
      s.login = n;
    else if (key == "paged")
      s.paged = n != 0;
    else if (key == "console")
      s.console = value;
    else if (key == "pid")
      s.pid = static_cast<pid_t>(n);
    else if (key == "started")
      s.started = strtoull(value.c_str(), nullptr, 10);
  }
  return have_node && s.pid > 0;
}

uint64_t process_start_time(pid_t pid) {
  char path[64];
  // Field 2 ends at the last ")"; the stream then gives field 3 (the state) and the loop reads
  // fields 4 to 22, leaving the start time of field 22 in field. A zombie or dead entry gives 0,
  // as does a missing process.
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text = read_all(fd);
  close(fd);
  // The command name (field 2) is in parentheses and may hold blanks and
  // parentheses itself: the fields are counted from the last ")".
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(text.substr(close_paren + 1));
  std::string field;
  char state = 0;
  rest >> state;
  if (state == 'Z' || state == 'X') return 0;  // ended, not yet reaped
  for (int i = 4; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  return strtoull(field.c_str(), nullptr, 10);
}

bool node_alive(const node_state& s) {
  if (s.pid <= 0) return false;
  uint64_t started = process_start_time(s.pid);
  // Matching the start time as well as the pid keeps a reused pid, a different process with a
  // different start time, from passing for the node.
  return started != 0 && started == s.started;
}

std::vector<node_state> list_nodes(const std::string& dir) {
  std::vector<node_state> nodes;
  DIR* d = opendir(dir.c_str());
  if (!d) return nodes;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    // Only "node" followed by digits alone, so the .msg and .sent files and temporary files are
    // skipped.
    if (strncmp(n, "node", 4) != 0 || !n[4] || strspn(n + 4, "0123456789") != strlen(n + 4)) continue;
    std::string path = dir + "/" + n;
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) continue;
    node_state s;
    if (read_node_state(path, s) && node_alive(s)) {
      nodes.push_back(s);
      continue;
    }
    // Stale: its process is gone (or the file is not ours). Cleared only
    // when it is still the file that was read, not a fresh one the node's
    // next process has just put there.
    struct stat now {};
    if (stat(path.c_str(), &now) == 0 && now.st_ino == before.st_ino) {
      int node = atoi(n + 4);
      clear_node_state(dir, node);
    }
  }
  closedir(d);
  // readdir gives no particular order; the sort puts the nodes in node order.
  std::sort(nodes.begin(), nodes.end(), [](const node_state& a, const node_state& b) { return a.node < b.node; });
  return nodes;
}

void clear_node_state(const std::string& dir, int node) {
  unlink(node_state_path(dir, node).c_str());
  unlink(messages_path(dir, node).c_str());
}

// The cut comes first, so up to 200 bytes become at most 400: byte 10 becomes "^J", ESC "^[", DEL
// "^?". Bytes 128 and above pass unchanged.
std::string printable_message(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, max_message_text)) {
    if (c < 32) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else if (c == 127) {
      out += "^?";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The steps run in order: the sender's own file must be live and logged in; list_nodes finds the
// target and clears stale files; the flood check and the append each run under their own file's
// lock; a last check catches a caller who left meanwhile.
send_result send_node_message(const std::string& dir, int from_node, const std::string& to, const std::string& text,
                              int64_t now) {
  node_state sender;
  if (!read_node_state(node_state_path(dir, from_node), sender) || !node_alive(sender) || sender.name.empty())
    return send_result::failed;
  node_state target;
  bool found = false;
  for (const node_state& n : list_nodes(dir))
    if (live_caller(dir, n.node, to, target)) {
      found = true;
      break;
    }
  if (!found) return send_result::no_such_caller;

  {
    // The sender's recent messages: more than flood_count within
    // flood_seconds are refused.
    file_lock sent(sent_path(dir, from_node), O_RDWR | O_CREAT);
    if (sent.fd < 0) return send_result::failed;
    std::vector<int64_t> recent;
    // Times older than flood_seconds are dropped and not written back. With 5 and 60, five sends
    // within a minute make the sixth a flood; a refused send is not recorded.
    for (const std::string& t : split(read_all(sent.fd), '\n'))
      if (!t.empty() && now - strtoll(t.c_str(), nullptr, 10) < flood_seconds)
        recent.push_back(strtoll(t.c_str(), nullptr, 10));
    if (static_cast<int>(recent.size()) >= flood_count) return send_result::flood;
    recent.push_back(now);
    std::string body;
    for (int64_t t : recent) body += std::to_string(t) + "\n";
    if (ftruncate(sent.fd, 0) != 0 ||
        pwrite(sent.fd, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size()))
      return send_result::failed;
  }

  // The four fields are tab-separated; printable_message turns any tab in the text into "^I", so
  // the text adds no field.
  std::string line = sender.name + "\t" + target.name + "\t" + std::to_string(now) + "\t" + printable_message(text) +
                     "\n";
  {
    file_lock box(messages_path(dir, target.node), O_RDWR | O_CREAT | O_APPEND);
    if (box.fd < 0) return send_result::failed;
    // The lines already waiting are counted under the lock; with O_APPEND the new line goes at the
    // end whatever the read position.
    int waiting = 0;
    for (char c : read_all(box.fd))
      if (c == '\n') ++waiting;
    if (waiting >= max_waiting) return send_result::too_many_waiting;
    if (write(box.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return send_result::failed;
  }
  // The caller may have left while this was written: then it is not sent.
  node_state again;
  // A different pid means a new process on that node, even under the same name; the written line
  // stays in the box.
  if (!live_caller(dir, target.node, target.name, again) || again.pid != target.pid)
    return send_result::no_such_caller;
  return send_result::sent;
}

std::vector<node_message> take_node_messages(const std::string& dir, int node) {
  std::vector<node_message> out;
  std::string path = messages_path(dir, node);
  // The file is checked and opened without O_CREAT, so taking never creates a box.
  if (access(path.c_str(), F_OK) != 0) return out;
  node_state me;
  if (!read_node_state(node_state_path(dir, node), me)) return out;
  file_lock box(path, O_RDWR);
  if (box.fd < 0) return out;
  std::string text = read_all(box.fd);
  // Emptying under the same lock the senders take means no line can be appended between the read
  // and the truncation; if truncation fails, nothing is returned and the messages stay.
  if (ftruncate(box.fd, 0) != 0) return out;
  for (const std::string& row : split(text, '\n')) {
    std::vector<std::string> f = split(row, '\t');
    if (f.size() < 4) continue;
    // A message for whoever had the node before is not this caller's.
    if (strcasecmp(f[1].c_str(), me.name.c_str()) != 0) continue;
    std::string body = f[3];
    // Fields past the fourth are joined back with "^I".
    for (size_t i = 4; i < f.size(); ++i) body += "^I" + f[i];
    out.push_back({f[0], strtoll(f[2].c_str(), nullptr, 10), printable_message(body)});
  }
  return out;
}

namespace {

std::string here_dir() { return node_state_dir(conf.paths.admin); }

// A node running inside tmux (the front door starts each one so, and a
// sysop may start a console or modem node so) can be attached: its socket
// from TMUX ("socket,server pid,session") and its pane from TMUX_PANE.
std::string here_console() {
  const char* tmux = getenv("TMUX");
  const char* pane = getenv("TMUX_PANE");
  // TMUX "/tmp/s/default,1234,0" loses ",0" and then ",1234" in the loop; with pane "%3" the
  // result is "/tmp/s/default %3". A socket with a blank is refused, since the blank separates the
  // two parts.
  if (!tmux || !pane || !*pane) return "";
  std::string socket = tmux;
  for (int i = 0; i < 2; ++i) {
    size_t comma = socket.rfind(',');
    if (comma == std::string::npos) return "";
    socket.erase(comma);
  }
  if (socket.empty() || socket.find(' ') != std::string::npos) return "";
  return socket + " " + pane;
}

node_state& here_written() {
  // The last state this process wrote, empty until a write succeeds; its pid tells whether this
  // process owns a node file.
  static node_state last;
  return last;
}

}  // namespace

void node_here(const char* state, const std::string& where) {
  if (conf.paths.admin.empty()) return;
  // The pid, the start time and the console are found once per process.
  static const pid_t pid = getpid();
  static const uint64_t started = process_start_time(pid);
  node_state s;
  s.node = conf.device;
  const char* address = getenv("KOBBLE_CALLER");
  s.line = address && *address ? address : line_name();
  s.state = state;
  s.where = where;
  if (call.cur_user) {
    s.name = pw_text(call.cur_user->pw_name);
    s.login = call.login_time;
  }
  s.paged = call.page_flag;
  static const std::string console = here_console();
  s.console = console;
  s.pid = pid;
  s.started = started;
  node_state& last = here_written();
  // since and console are left out of the comparison, so since keeps the moment the state began; a
  // failed write leaves last unchanged and the next call tries again.
  bool same = last.pid == pid && last.state == s.state && last.where == s.where && last.name == s.name &&
              last.paged == s.paged && last.line == s.line && last.login == s.login;
  if (same) return;
  s.since = time(nullptr);
  if (write_node_state(here_dir(), s)) last = s;
}

void node_here_gone() {
  // Only the process that wrote the file removes it: a process holding a copy of last, such as a
  // forked child, has a different pid. Resetting last makes a later node_here write again.
  if (conf.paths.admin.empty() || here_written().pid != getpid()) return;
  clear_node_state(here_dir(), conf.device);
  here_written() = node_state{};
}

std::vector<node_message> node_here_messages() {
  // Without a file written by this process there are no messages to take.
  if (conf.paths.admin.empty() || here_written().pid != getpid()) return {};
  return take_node_messages(here_dir(), conf.device);
}
