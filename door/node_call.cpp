#include "door/node_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "door/door_log.h"

extern char** environ;

const char* call_end_text(int code) {
  switch (code) {
    case end_bbs: return "the BBS hung up";
    case end_caller: return "the caller hung up";
    case end_stalled: return "the caller stopped reading";
    case end_stopping: return "hung up: the door is stopping";
    case end_protocol: return "protocol error";
    case end_no_start: return "the call could not be started";
    case end_no_session: return "no session was asked for";
    case end_login_time: return "no login within the time limit";
    case end_compressed: return "telnet compression that was never agreed";
    default: return "the relay failed";
  }
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void set_window(int master, int columns, int rows) {
  winsize ws{};
  if (ioctl(master, TIOCGWINSZ, &ws) != 0) ws = winsize{};
  auto keep = [](int v) { return v > 999 ? 999 : v; };
  if (columns > 0) ws.ws_col = static_cast<unsigned short>(keep(columns));
  if (rows > 0) ws.ws_row = static_cast<unsigned short>(keep(rows));
  if (ws.ws_col == 0) ws.ws_col = 80;
  if (ws.ws_row == 0) ws.ws_row = 24;
  ioctl(master, TIOCSWINSZ, &ws);
}

bool open_node_line(node_call& call, int columns, int rows) {
  call.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (call.master < 0) return false;
  if (grantpt(call.master) != 0 || unlockpt(call.master) != 0) return false;
  char name[128];
  if (ptsname_r(call.master, name, sizeof name) != 0) return false;
  call.slave = name;
  // The settings are the slave's; set through the master, so that the door
  // never opens the slave itself and its closing stays kobble's signal.
  termios t{};
  if (tcgetattr(call.master, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(call.master, TCSANOW, &t);
  }
  set_window(call.master, columns, rows);
  fcntl(call.master, F_SETFL, fcntl(call.master, F_GETFL) | O_NONBLOCK);
  return true;
}

namespace {

// The node's static file: the system's, with this node's device (the node
// name in the callers log) and the driver the hand-over needs. Rewritten
// for every call, so that changes to the system's file count from the next
// call as they would for a kobble started by hand.
std::string write_node_static(const door_config& conf, int node, start_failure& why) {
  std::ifstream in(conf.static_file);
  if (!in) {
    why = {"cannot read the static file " + conf.static_file + ": " + strerror(errno),
           "the board's settings cannot be read"};
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  if (!body.empty() && body.back() != '\n') body += '\n';
  body += "\n# Added by kobble-door for node " + std::to_string(node) + "\n";
  body += "device: " + std::to_string(node) + "\n";
  if (conf.mode == handover::line) body += "driver: NATIVE\n";
  if (conf.mode == handover::fossil) body += "driver: FOSSIL\n";

  std::string path = conf.state_dir + "/node" + std::to_string(node) + ".static";
  std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    struct stat st {};
    bool missing = stat(conf.state_dir.c_str(), &st) != 0;
    why = {"cannot write " + temp + ": " + strerror(errno),
           missing ? "the front door's state directory is missing" : "the node's settings cannot be written"};
    return "";
  }
  bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    why = {"cannot write " + path + ": " + strerror(errno), "the node's settings cannot be written"};
    unlink(temp.c_str());
    return "";
  }
  return path;
}

std::string kobble_path(const door_config& conf) {
  if (!conf.kobble_program.empty()) return conf.kobble_program;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    if (access((dir + "kobble").c_str(), X_OK) == 0) return dir + "kobble";
  }
  return "kobble";
}

bool ours(const char* entry) {
  // The door's own locale is the sysop's, not the caller's: the caller's
  // hint, when there is one, is the only one kobble sees.
  static const char* const replaced[] = {
      "KOBBLE=", "KOBBLE_LINE=", "KOBBLE_FOSSIL=", "KOBBLE_DOOR_NOTICE=", "TERM=", "LINES=", "COLUMNS=",
      "LANG=",   "LC_ALL=",      "LC_CTYPE="};
  for (const char* r : replaced)
    if (strncmp(entry, r, strlen(r)) == 0) return true;
  return false;
}

// A failure in the child before kobble runs: the errno and what failed go
// back to the relay through the close-on-exec pipe, which the exec closes
// unwritten when all goes well.
[[noreturn]] void child_fails(int report, const char* what) {
  int e = errno;
  char buf[96];
  int n = snprintf(buf, sizeof buf, "%d %s", e, what);
  ssize_t ignored = write(report, buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
  (void)ignored;
  _exit(127);
}

// Runs tmux with the words given and waits; its standard output is kept in
// *out when asked for. The environment is the one given.
int run_tmux(const std::vector<std::string>& words, std::vector<char*>& envp, std::string* out, bool quiet = false) {
  int pipe_fd[2] = {-1, -1};
  if (out && pipe2(pipe_fd, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (out) dup2(pipe_fd[1], 1);
    if (quiet) {
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvpe("tmux", argv.data(), envp.data());
    _exit(127);
  }
  if (out) {
    close(pipe_fd[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) out->append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The node inside tmux, so the sysop can attach to its local screen. This
// process stays the door's child in kobble's place: it starts the tmux
// session, passes the hang-up signals on to kobble, and ends with kobble's
// exit status, so the relay sees the node as it would see kobble itself.
// kobble opens the line and the login notice through this process's
// descriptors (/proc/<pid>/fd), since a tmux pane inherits none. Returns
// only when tmux could not start the node: kobble then runs here, without a
// console to attach to.
void node_in_tmux(const door_config& conf, int node, const std::vector<std::string>& env, const std::string& program,
                  const std::string& speed, int notice_fd, bool fossil, int report) {
  std::string dir = conf.state_dir + "/consoles";
  mkdir(dir.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  std::string socket = dir + "/tmux";
  std::string session = "node" + std::to_string(node);
  std::vector<char*> base_env;
  std::vector<std::string> settings;
  for (const std::string& e : env) {
    if (e.compare(0, 5, "TMUX=") == 0 || e.compare(0, 10, "TMUX_PANE=") == 0) continue;
    bool kobbles = e.compare(0, 6, "KOBBLE") == 0;
    // The caller's terminal type and locale are the line's; the pane is
    // the console's own terminal.
    if (e.compare(0, 5, "TERM=") == 0 || e.compare(0, 5, "LANG=") == 0)
      settings.push_back("KOBBLE_LINE_" + e);
    else if (kobbles)
      settings.push_back(e);
    else
      base_env.push_back(const_cast<char*>(e.c_str()));
  }
  settings.push_back("TERM=tmux-256color");
  base_env.push_back(nullptr);
  // A session left by a node that was killed with this process.
  run_tmux({"tmux", "-S", socket, "kill-session", "-t", "=" + session}, base_env, nullptr, true);

  std::string me = std::to_string(getpid());
  std::vector<std::string> words = {
      "tmux", "-S", socket,        "-f", "/dev/null", "start-server", ";",  "set-option", "-g", "remain-on-exit",
      "on",   ";",  "new-session", "-d", "-s",        session,        "-x", "80",         "-y", "25",
      "-P",   "-F", "#{pane_pid}"};
  for (const std::string& e : settings) {
    words.push_back("-e");
    words.push_back(e);
  }
  // The script takes only numbers and paths this process made; kobble and
  // its words are its arguments, never part of its text.
  words.insert(words.end(),
               {"--", "/bin/sh", "-c",
                "if [ -n \"$3\" ]; then exec 3<>\"/proc/$1/fd/$3\" 4>\"/proc/$1/fd/$2\" || exit 126; "
                "else exec 3>\"/proc/$1/fd/$2\" || exit 126; fi; shift 3; exec \"$@\"",
                "kobble-node", me, std::to_string(notice_fd), fossil ? "3" : "", program, "online", speed});
  std::string pane;
  if (run_tmux(words, base_env, &pane) != 0) {
    dprintf(2, "kobble-door: tmux could not start node %d; it runs without a console\n", node);
    return;
  }
  pid_t kobble = static_cast<pid_t>(atol(pane.c_str()));
  int pidfd = kobble > 0 ? static_cast<int>(syscall(SYS_pidfd_open, kobble, 0)) : -1;
  if (pidfd < 0) child_fails(report, "watch the node in tmux");
  close(report);  // running: the relay reads nothing

  sigset_t passed;
  sigemptyset(&passed);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&passed, sig);
  sigprocmask(SIG_BLOCK, &passed, nullptr);
  int sig_fd = signalfd(-1, &passed, SFD_CLOEXEC);
  for (;;) {
    pollfd p[2] = {{pidfd, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) break;
    signalfd_siginfo si{};
    if (read(sig_fd, &si, sizeof si) == sizeof si) kill(kobble, static_cast<int>(si.ssi_signo));
  }
  std::string status;
  run_tmux({"tmux", "-S", socket, "display-message", "-p", "-t", "=" + session, "#{pane_dead_status}"}, base_env,
           &status);
  run_tmux({"tmux", "-S", socket, "kill-session", "-t", "=" + session}, base_env, nullptr);
  _exit(atoi(status.c_str()));
}

[[noreturn]] void exec_kobble(const door_config& conf, const node_call& call, const std::string& static_path,
                              const std::string& term, const std::string& lang, const std::string& program,
                              int notice_write, int report) {
  // The two pipes move out of the way of the descriptors kobble gets.
  notice_write = fcntl(notice_write, F_DUPFD_CLOEXEC, 100);
  report = fcntl(report, F_DUPFD_CLOEXEC, 101);
  if (notice_write < 0 || report < 0) _exit(127);
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);

  std::string out_path = conf.state_dir + "/node" + std::to_string(call.node) + ".out";
  int null_in = open("/dev/null", O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) out = open("/dev/null", O_WRONLY);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!ours(*e)) env.emplace_back(*e);
  env.push_back("KOBBLE=" + static_path);
  env.push_back("TERM=" + term);
  if (!lang.empty() && valid_locale_name(lang)) env.push_back("LANG=" + lang);

  if (conf.mode == handover::console) {
    // The terminal becomes the controlling terminal and the console.
    int tty = open(call.slave.c_str(), O_RDWR);
    if (tty < 0) child_fails(report, "open the terminal");
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
  } else {
    dup2(null_in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (conf.mode == handover::line) {
      env.push_back("KOBBLE_LINE=" + call.slave);
    } else {
      int tty = open(call.slave.c_str(), O_RDWR | O_NOCTTY);
      if (tty < 0) child_fails(report, "open the terminal");
      if (tty != 3) {
        dup2(tty, 3);
      }
      env.push_back("KOBBLE_FOSSIL=3");
    }
  }
  // Nothing of the door's reaches kobble: every descriptor from `keep` on
  // is closed in one call (a loop over them cost each connection a
  // thousand system calls), or one by one where the kernel lacks it.
  // The login notice goes next: descriptor 3, or 4 after the fossil line.
  int notice_fd = conf.mode == handover::fossil ? 4 : 3;
  if (dup2(notice_write, notice_fd) < 0) child_fails(report, "pass the login notice");
  env.push_back("KOBBLE_DOOR_NOTICE=" + std::to_string(notice_fd));
  // The report pipe closes itself at the exec; everything else above the
  // descriptors kept goes now.
  int keep = notice_fd + 1;
  if (close_range(static_cast<unsigned>(keep), static_cast<unsigned>(report - 1), 0) != 0)
    for (int fd = keep; fd < report; ++fd) close(fd);
  if (close_range(static_cast<unsigned>(report + 1), ~0u, 0) != 0)
    for (int fd = report + 1; fd < 1024; ++fd) close(fd);

  std::string speed = std::to_string(conf.speed);
  if (conf.tmux_console && conf.mode != handover::console)  // returns only when tmux failed
    node_in_tmux(conf, call.node, env, program, speed, notice_fd, conf.mode == handover::fossil, report);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("online"), speed.data(), nullptr};
  if (program.find('/') != std::string::npos)
    execve(program.c_str(), argv, envp.data());
  else
    execvpe(program.c_str(), argv, envp.data());
  dprintf(2, "kobble-door: cannot start %s: %s\n", program.c_str(), strerror(errno));
  child_fails(report, "start the BBS program");
}

// Waits for kobble to end: on its pidfd, so that the wait ends the moment
// it does; in short naps where the kernel has no pidfd.
bool wait_exit(node_call& call, long long ms) {
  long long until = now_ms() + ms;
  useconds_t nap = 500;
  while (!reap_kobble(call)) {
    long long left = until - now_ms();
    if (left <= 0) return false;
    if (call.pidfd >= 0) {
      pollfd p{call.pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min(left, 1000LL)));
    } else {
      usleep(nap);
      nap = std::min<useconds_t>(nap * 2, 10000);
    }
  }
  return true;
}

}  // namespace

bool valid_locale_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '-' || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!isalnum(c) && c != '_' && c != '.' && c != '-' && c != '@') return false;
  return true;
}

void send_door_status(int status_fd, char what) {
  if (status_fd < 0) return;
  door_status message{getpid(), what};
  ssize_t ignored = write(status_fd, &message, sizeof message);  // one write under PIPE_BUF: whole or not at all
  (void)ignored;
}

bool start_kobble(const door_config& conf, node_call& call, const std::string& term, const std::string& lang,
                  start_failure& why) {
  std::string static_path = write_node_static(conf, call.node, why);
  if (static_path.empty()) return false;
  std::string program = kobble_path(conf);
  int notice[2], report[2];
  if (pipe2(notice, O_CLOEXEC) != 0) {
    why = {std::string("cannot make a pipe: ") + strerror(errno), "the door is short of resources"};
    return false;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    why = {std::string("cannot make a pipe: ") + strerror(errno), "the door is short of resources"};
    close(notice[0]);
    close(notice[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    why = {std::string("cannot fork: ") + strerror(errno), "the door is short of resources"};
    for (int fd : {notice[0], notice[1], report[0], report[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    close(notice[0]);
    close(report[0]);
    exec_kobble(conf, call, static_path, term, lang, program, notice[1], report[1]);
  }
  close(notice[1]);
  close(report[1]);
  call.kobble = pid;
  call.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (call.pidfd >= 0) fcntl(call.pidfd, F_SETFD, FD_CLOEXEC);
  // The exec closes the report pipe: nothing read means kobble is running.
  char buf[128];
  ssize_t n;
  do n = read(report[0], buf, sizeof buf - 1);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    buf[n] = 0;
    char* what = nullptr;
    int e = static_cast<int>(strtol(buf, &what, 10));
    if (what && *what == ' ') ++what;
    why = {std::string("cannot ") + (what ? what : "start") + " (" + program + "): " + strerror(e),
           "the BBS program cannot be started"};
    close(notice[0]);
    wait_exit(call, 5000);
    return false;
  }
  call.notice = notice[0];
  fcntl(call.notice, F_SETFL, O_NONBLOCK);
  return true;
}

bool reap_kobble(node_call& call) {
  if (call.kobble <= 0 || call.exited) return true;
  int status = 0;
  pid_t r = waitpid(call.kobble, &status, WNOHANG);
  if (r == call.kobble || (r < 0 && errno == ECHILD)) {
    call.exited = true;
    call.status = status;
    if (call.pidfd >= 0) close(call.pidfd);
    call.pidfd = -1;
    // The node is free for the next caller now; the relay may still be
    // saying goodbye on the connection.
    send_door_status(call.status_fd, 'F');
  }
  return call.exited;
}

void hang_up_node(node_call& call, int lost_wait) {
  if (call.master >= 0) close(call.master);
  call.master = -1;
  if (call.notice >= 0) close(call.notice);
  call.notice = -1;
  if (call.kobble <= 0) return;
  if (!call.exited && !wait_exit(call, lost_wait * 1000LL)) {
    kill(call.kobble, SIGHUP);
    if (!wait_exit(call, 2000)) {
      kill(-call.kobble, SIGKILL);
      kill(call.kobble, SIGKILL);
      wait_exit(call, 5000);
    }
  }
  // Whatever kobble started and left running in its session goes with it.
  kill(-call.kobble, SIGHUP);
}

void note_early_end(const door_config& conf, const node_call& call) {
  if (!call.exited || (WIFEXITED(call.status) && WEXITSTATUS(call.status) == 0)) return;
  std::ifstream in(conf.state_dir + "/node" + std::to_string(call.node) + ".out");
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (last.empty()) return;
  if (last.size() > 200) last.resize(200);
  door_log("node %d: kobble ended before the login: %s", call.node, last.c_str());
}
