// sysview: the sysop's view of every node. It shows who is on each node and
// where, the last callers, today's calls and postings, and an alert when a
// caller pages; from it the sysop attaches to a node's console (tmux) to
// watch, chat, give time or hang up, and detaches again with the call
// going on.
//
// It redraws when something changes and sleeps otherwise: the nodes'
// directory and the callers log are watched with inotify, and every live
// node's process with a pidfd, so a node killed without a word drops off
// the list at once. Nothing is read on a timer.
//
// Keys: a attach, c chat, t add time, h hang up (each asks for the node),
// q quit. On a standard output that is not a terminal each change prints
// one plain frame and no key is read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/node_state.h"
#include "tools/sysview/nodes_dir.h"

namespace {

std::string nodes_dir, callers_path;
bool on_terminal = false;
termios saved_tty{};
std::set<int> paged_before;    // nodes whose page was already announced
std::map<pid_t, int> watched;  // pidfd of each live node's process

void raw_mode(bool on) {
  if (!on_terminal) return;
  if (on) {
    termios t = saved_tty;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &t);
  } else {
    tcsetattr(0, TCSANOW, &saved_tty);
  }
}

std::string clock_text(int64_t t) {
  time_t at = static_cast<time_t>(t);
  char buf[16];
  strftime(buf, sizeof buf, "%H:%M", localtime(&at));
  return buf;
}

// The callers log, newest last: the last few lines and today's count. A
// line carries the weekday, not the date: today's calls are the lines at
// the end with today's weekday, a posting caller's level ends in "+>".
struct callers_summary {
  std::vector<std::string> last;
  int calls_today = 0, posting_today = 0;
};

callers_summary read_callers() {
  callers_summary out;
  std::ifstream in(callers_path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(printable_message(line));
  for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i) out.last.push_back(lines[i]);
  time_t now = time(nullptr);
  char day[8];
  strftime(day, sizeof day, "%a", localtime(&now));
  for (char& c : day) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (size_t i = lines.size(); i-- > 0;) {
    // Fields: number, speed, name, level (up to 26 wide), in, out, weekday.
    if (lines[i].size() < 74 || lines[i].compare(71, 3, day) != 0) break;
    ++out.calls_today;
    if (lines[i].find("+>") != std::string::npos) ++out.posting_today;
  }
  return out;
}

void watch_processes(const std::vector<node_state>& nodes) {
  std::set<pid_t> live;
  for (const node_state& n : nodes) {
    live.insert(n.pid);
    if (watched.count(n.pid)) continue;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, n.pid, 0));
    if (fd >= 0) watched[n.pid] = fd;
  }
  for (auto it = watched.begin(); it != watched.end();) {
    if (live.count(it->first)) {
      ++it;
      continue;
    }
    close(it->second);
    it = watched.erase(it);
  }
}

// The callers log is read again only when it changed.
bool callers_changed = true;

std::vector<node_state> draw() {
  std::vector<node_state> nodes = list_nodes(nodes_dir);
  watch_processes(nodes);
  static callers_summary callers;
  if (callers_changed) callers = read_callers();
  callers_changed = false;
  std::string frame;
  char buf[512];
  frame += on_terminal ? "\x1b[H\x1b[2J" : "----\n";
  time_t now = time(nullptr);
  snprintf(buf, sizeof buf, "Kobble nodes at %s    calls today %d, %d with postings\n\n", clock_text(now).c_str(),
           callers.calls_today, callers.posting_today);
  frame += buf;
  std::set<int> paged_now;
  bool ring = false;
  for (const node_state& n : nodes)
    if (n.paged) {
      paged_now.insert(n.node);
      if (!paged_before.count(n.node)) ring = true;
      snprintf(buf, sizeof buf, "%s*** PAGE: node %d, %s wants to chat ***%s\n", on_terminal ? "\x1b[7m" : "", n.node,
               n.name.c_str(), on_terminal ? "\x1b[0m" : "");
      frame += buf;
    }
  paged_before = paged_now;
  if (!paged_now.empty()) frame += "\n";
  frame += "Node  Line             State         Name       Where                  Since  Console\n";
  for (const node_state& n : nodes) {
    snprintf(buf, sizeof buf, "%4d  %-16.16s %-13.13s %-10.10s %-22.22s %5s  %s\n", n.node, n.line.c_str(),
             n.state.c_str(), n.name.c_str(), n.where.c_str(), clock_text(n.since).c_str(),
             n.console.empty() ? "-" : "yes");
    frame += buf;
  }
  if (nodes.empty()) frame += "  (no node is running)\n";
  frame += "\nLast callers:\n";
  for (const std::string& l : callers.last) frame += "  " + l + "\n";
  if (on_terminal) frame += "\n[a]ttach  [c]hat  [t]ime  [h]ang up  [q]uit\n";
  if (ring && on_terminal) frame += "\a";
  fwrite(frame.data(), 1, frame.size(), stdout);
  fflush(stdout);
  return nodes;
}

std::string read_answer(const char* question) {
  printf("%s", question);
  fflush(stdout);
  std::string answer;
  char c;
  while (read(0, &c, 1) == 1 && c != '\n' && c != '\r') {
    if ((c == 127 || c == 8) && !answer.empty()) {
      answer.pop_back();
      printf("\b \b");
    } else if (c >= '0' && c <= '9' && answer.size() < 4) {
      answer += c;
      putchar(c);
    } else if (c == 27 || c == 3) {
      return "";
    }
    fflush(stdout);
  }
  return answer;
}

// Runs tmux with the given words after "-S socket"; waits for it.
int run_tmux(const std::string& socket, std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string program = "tmux", s = "-S";
  argv.push_back(program.data());
  argv.push_back(s.data());
  std::string sock = socket;
  argv.push_back(sock.data());
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("TMUX");  // the sysop's own tmux may hold the view
    execvp("tmux", argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void act(char key, const std::vector<node_state>& nodes) {
  std::string answer = read_answer("\nNode? ");
  if (answer.empty()) return;
  int node = atoi(answer.c_str());
  const node_state* n = nullptr;
  for (const node_state& x : nodes)
    if (x.node == node) n = &x;
  if (!n || n->console.empty()) {
    printf("\nNode %d has no console to attach to.", node);
    fflush(stdout);
    sleep(1);
    return;
  }
  std::string socket = n->console.substr(0, n->console.find(' '));
  std::string pane = n->console.substr(n->console.find(' ') + 1);
  // The sysop keys go to the node as its console would send them.
  if (key == 'c') run_tmux(socket, {"send-keys", "-t", pane, "M-c"});
  if (key == 't') run_tmux(socket, {"send-keys", "-t", pane, "End"});
  if (key == 'h') {
    printf("  Hang up node %d? ", node);
    fflush(stdout);
    char sure = 0;
    if (read(0, &sure, 1) == 1 && (sure == 'y' || sure == 'Y'))
      run_tmux(socket, {"send-keys", "-t", pane, "M-h", "y"});
    return;
  }
  if (key == 't') return;
  raw_mode(false);
  printf("\x1b[H\x1b[2J");
  fflush(stdout);
  run_tmux(socket, {"attach-session", "-t", pane});
  raw_mode(true);
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    fprintf(stderr, "usage: sysview (the static file is found through KOBBLE)\n");
    return 2;
  }
  nodes_dir = nodes_dir_from_static();
  std::string admin = nodes_dir.substr(0, nodes_dir.rfind('/'));
  callers_path = admin + "/callers";
  on_terminal = isatty(0) && isatty(1) && tcgetattr(0, &saved_tty) == 0;

  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) {
    perror("sysview: inotify");
    return 1;
  }
  mkdir(nodes_dir.c_str(), 0755);
  if (inotify_add_watch(watch, nodes_dir.c_str(), IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE) < 0 ||
      inotify_add_watch(watch, admin.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    fprintf(stderr, "sysview: cannot watch %s: %s\n", nodes_dir.c_str(), strerror(errno));
    return 1;
  }
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGWINCH);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  sigprocmask(SIG_BLOCK, &sigs, nullptr);
  int sig_fd = signalfd(-1, &sigs, SFD_CLOEXEC);
  raw_mode(true);

  std::vector<node_state> nodes = draw();
  for (;;) {
    std::vector<pollfd> fds = {{watch, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (on_terminal) fds.push_back({0, POLLIN, 0});
    for (auto& [pid, fd] : watched) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    bool changed = false;
    if (fds[0].revents) {
      alignas(inotify_event) char buf[8192];
      ssize_t n;
      while ((n = read(watch, buf, sizeof buf)) > 0)
        for (char* p = buf; p < buf + n;) {
          auto* e = reinterpret_cast<inotify_event*>(p);
          std::string name = e->len ? e->name : "";
          // A node's file itself (not its messages or a half-written copy),
          // or the callers log.
          bool node_file = name.size() > 4 && name.compare(0, 4, "node") == 0 &&
                           name.find_first_not_of("0123456789", 4) == std::string::npos;
          if (name == "callers") callers_changed = true;
          if (node_file || name == "callers") changed = true;
          p += sizeof(inotify_event) + e->len;
        }
    }
    if (fds[1].revents) {
      signalfd_siginfo si{};
      if (read(sig_fd, &si, sizeof si) == sizeof si && si.ssi_signo != SIGWINCH) break;
      changed = true;
    }
    for (size_t i = on_terminal ? 3 : 2; i < fds.size(); ++i)
      if (fds[i].revents) changed = true;  // a node's process ended
    if (on_terminal && fds[2].revents) {
      char key = 0;
      if (read(0, &key, 1) != 1 || key == 'q' || key == 'Q') break;
      if (strchr("acth", key)) act(key, nodes);
      changed = true;
    }
    if (changed) nodes = draw();
  }
  raw_mode(false);
  if (on_terminal) printf("\n");
  return 0;
}
