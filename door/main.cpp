// kobble-door: the network front door of a kobble system. It listens for
// telnet (and, when built with libssh, SSH) connections, gives each one a
// free node of its pool and a pseudo-terminal, and starts "kobble online"
// for that node with the terminal handed over. One relay process per call
// copies between the connection and the terminal, so a caller who stops
// reading holds up nobody but himself.
//
//   kobble-door CONFIG
//
// SIGTERM (or SIGINT) stops listening, tells every caller that the board is
// shutting down and lets running calls end; after "grace" seconds (or at a
// second SIGTERM) the rest are hung up. The door ends when the last call
// has, leaving no process behind.
//
// Each relay tells the door, through one status pipe, when its caller has
// logged in (the node's login notice) and when its node is free again (the
// node's kobble ended), so that the node goes to the next caller at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_config.h"
#include "door/door_limits.h"
#include "door/door_log.h"
#include "door/node_call.h"
#include "door/relay.h"

#ifdef KOBBLE_DOOR_SSH
bool ssh_prepare_host_key(const std::string& path, std::string& error);
#endif

namespace {

enum class protocol { telnet, ssh };
const char* protocol_name(protocol p) { return p == protocol::telnet ? "telnet" : "ssh"; }

struct running_call {
  int node = 0;  // 0: an SSH caller being shown the busy text
  std::string address;
  protocol proto = protocol::telnet;
  long long started_ms = 0;
  bool logging_in = false;  // holds a node and has not logged in yet
  bool node_free = false;   // the node went back to the pool before the relay ended
};

// A refused telnet connection: the text is sent, our side shut down, and
// the socket read until the client closes (or a few seconds pass), so that
// the text is not lost to a reset.
struct closing_socket {
  int fd;
  long long until_ms;
};

constexpr int max_closing = 4096;
// Connections taken from one listener before the other gets its turn.
constexpr int accept_batch = 32;
constexpr const char* busy_fallback = "\nAll lines are busy. Please call again later.\n";
constexpr int max_ssh_busy = 8;

struct door {
  door_config conf;
  std::string text_dir;
  std::string host_key;
  int telnet_fd = -1;
  int ssh_fd = -1;
  int signal_fd = -1;
  int status_read = -1;   // the relays' door_status messages
  int status_write = -1;
  int backlog = 0;
  std::map<pid_t, running_call> calls;
  std::vector<closing_socket> closing;
  bool stopping = false;
  long long grace_until = 0;
  bool hung_up = false;
  long long kill_at = 0;
};

std::string address_text(const sockaddr_storage& sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, host, sizeof host);
  } else if (sa.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, host, sizeof host);
  }
  std::string h = host;
  if (h.rfind("::ffff:", 0) == 0 && h.find('.') != std::string::npos) h.erase(0, 7);
  return h;
}

int listen_on(const listen_address& a, const char* what, int backlog, std::string& shown) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string port = std::to_string(a.port);
  int rc = getaddrinfo(a.host.empty() ? nullptr : a.host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    fprintf(stderr, "kobble-door: %s address %s: %s\n", what, a.host.c_str(), gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  int err = 0;
  for (addrinfo* r = res; r; r = r->ai_next) {
    fd = socket(r->ai_family, r->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, r->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, r->ai_addr, r->ai_addrlen) == 0 && listen(fd, backlog) == 0) break;
    err = errno;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    fprintf(stderr, "kobble-door: cannot listen for %s on port %d: %s\n", what, a.port, strerror(err));
    return -1;
  }
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  int bound = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(sa).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(sa).sin_port);
  std::string host = address_text(sa);
  shown = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(bound);
  return fd;
}

// The busy text of the system's text directory, made ready for telnet:
// CR LF line ends, 0xFF doubled.
std::string telnet_text(const std::string& path, const char* fallback) {
  std::string raw;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    char buf[4096];
    in.read(buf, sizeof buf);
    raw.assign(buf, static_cast<size_t>(in.gcount()));
  }
  if (raw.empty()) raw = fallback;
  std::string out;
  for (char c : raw) {
    if (c == '\n') out += '\r';
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) out += c;
  }
  return out;
}

void refuse_telnet(door& d, int fd, const std::string& text) {
  if (static_cast<int>(d.closing.size()) >= max_closing) {
    close(fd);
    return;
  }
  ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  shutdown(fd, SHUT_WR);
  d.closing.push_back({fd, now_ms() + 3000});
}

[[noreturn]] void become_relay(door& d, int fd, protocol proto, int node, const std::string& address) {
  setenv("KOBBLE_CALLER", address.c_str(), 1);  // the node names its caller's address in its state
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(end_stopping);
  if (d.telnet_fd >= 0) close(d.telnet_fd);
  if (d.ssh_fd >= 0) close(d.ssh_fd);
  close(d.signal_fd);
  close(d.status_read);
  for (auto& c : d.closing) close(c.fd);
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&mask, sig);
  relay_setup setup;
  setup.conf = &d.conf;
  setup.status_fd = d.status_write;
  setup.node = node;
  setup.address = address;
  setup.signal_fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (node == 0) setup.busy_text = telnet_text(d.text_dir + "/busy", busy_fallback);
  int end = end_protocol;
  if (proto == protocol::telnet) {
    end = run_telnet_call(fd, setup);
  } else {
#ifdef KOBBLE_DOOR_SSH
    end = run_ssh_call(fd, setup, d.host_key);
#endif
  }
  _exit(end);
}

// Takes up to accept_batch waiting connections; true when there may be more.
bool accept_calls(door& d, address_limits& limits, node_pool& pool, int listen_fd, protocol proto) {
  for (int taken = 0; taken < accept_batch; ++taken) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // EAGAIN: all taken. Out of descriptors or memory: the connection
      // waits in the backlog for the next round.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return false;
    }
    // Keys and echoes are small packets that must not wait for each other.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string address = address_text(sa);
    const char* name = protocol_name(proto);
    admission verdict = limits.admit(address, time(nullptr));
    if (verdict != admission::ok) {
      const char* why = "connecting too often";
      const char* text = "\r\nYou are calling too often. Please wait a moment and call again.\r\n";
      if (verdict == admission::too_many_calls) {
        why = "too many calls from this address";
        text = "\r\nToo many calls from your address. Please call again later.\r\n";
      } else if (verdict == admission::still_logging_in) {
        why = "another call from this address is still logging in";
        text = "\r\nAnother call from your address is still at the login prompt. Please log in there, or call "
               "again in a minute.\r\n";
      }
      door_log("refuse %s %s: %s", name, address.c_str(), why);
      if (proto == protocol::telnet)
        refuse_telnet(d, fd, text);
      else
        close(fd);
      continue;
    }
    int node = pool.take();
    if (node == 0) {
      door_log("busy %s %s", name, address.c_str());
      if (proto == protocol::telnet) {
        refuse_telnet(d, fd, telnet_text(d.text_dir + "/busy", busy_fallback));
        continue;
      }
      int ssh_busy = 0;
      for (auto& [pid, c] : d.calls) ssh_busy += c.node == 0;
      if (ssh_busy >= max_ssh_busy) {
        close(fd);
        continue;
      }
    }
    pid_t pid = fork();
    if (pid == 0) become_relay(d, fd, proto, node, address);
    close(fd);
    if (pid < 0) {
      door_log("refuse %s %s: cannot start a relay: %s", name, address.c_str(), strerror(errno));
      pool.give(node);
      continue;
    }
    d.calls[pid] = {node, address, proto, now_ms(), node != 0, false};
    limits.opened(address);
    if (node) {
      limits.login_started(address);
      door_log("connect %s %s node %d", name, address.c_str(), node);
    }
  }
  return true;
}

// The relays' news: a caller logged in, a node is free.
void read_status(door& d, address_limits& limits, node_pool& pool) {
  door_status m{};
  while (read(d.status_read, &m, sizeof m) == sizeof m) {
    auto it = d.calls.find(m.relay);
    if (it == d.calls.end()) continue;
    running_call& c = it->second;
    if (m.what == 'L' && c.logging_in) {
      c.logging_in = false;
      limits.login_ended(c.address);
    } else if (m.what == 'F' && c.node && !c.node_free) {
      c.node_free = true;
      pool.give(c.node);
    }
  }
}

void reap_calls(door& d, address_limits& limits, node_pool& pool) {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto it = d.calls.find(pid);
    if (it == d.calls.end()) continue;
    running_call& c = it->second;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    long long seconds = (now_ms() - c.started_ms) / 1000;
    if (c.node) {
      door_log("end %s %s node %d after %lldm%02llds: %s", protocol_name(c.proto), c.address.c_str(), c.node,
               seconds / 60, seconds % 60, call_end_text(code));
      if (!c.node_free) pool.give(c.node);
    }
    if (c.logging_in) limits.login_ended(c.address);
    limits.closed(c.address);
    d.calls.erase(it);
  }
}

void stop_listening(door& d) {
  if (d.telnet_fd >= 0) close(d.telnet_fd);
  if (d.ssh_fd >= 0) close(d.ssh_fd);
  d.telnet_fd = d.ssh_fd = -1;
}

void hang_up_all(door& d, int sig) {
  for (auto& [pid, c] : d.calls) kill(pid, sig);
}

int serve(door& d) {
  node_pool pool(d.conf.nodes);
  address_limits limits(d.conf.per_address, d.conf.rate_count, d.conf.rate_seconds);
  limits.login_per_address = d.conf.login_per_address;
  limits.exempt = d.conf.exempt;
  for (;;) {
    long long now = now_ms();
    if (d.stopping) {
      if (d.calls.empty()) break;
      if (!d.hung_up && now >= d.grace_until) {
        door_log("stop: grace time over, hanging up %zu calls", d.calls.size());
        hang_up_all(d, SIGTERM);
        d.hung_up = true;
        d.kill_at = now + (d.conf.lost_wait + 10) * 1000LL;
      } else if (d.hung_up && now >= d.kill_at) {
        hang_up_all(d, SIGKILL);
        d.kill_at = now + 1000;
      }
    }
    for (size_t i = 0; i < d.closing.size();) {
      char buf[512];
      ssize_t n = recv(d.closing[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      bool done = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || now >= d.closing[i].until_ms;
      if (done) {
        close(d.closing[i].fd);
        d.closing[i] = d.closing.back();
        d.closing.pop_back();
      } else {
        ++i;
      }
    }

    std::vector<pollfd> p;
    p.push_back({d.signal_fd, POLLIN, 0});
    p.push_back({d.status_read, POLLIN, 0});
    if (d.telnet_fd >= 0) p.push_back({d.telnet_fd, POLLIN, 0});
    if (d.ssh_fd >= 0) p.push_back({d.ssh_fd, POLLIN, 0});
    for (auto& c : d.closing) p.push_back({c.fd, POLLIN, 0});
    int timeout = -1;
    if (!d.closing.empty()) timeout = 200;
    if (d.stopping) timeout = 200;
    if (poll(p.data(), p.size(), timeout) < 0 && errno != EINTR) {
      perror("kobble-door: poll");
      return 1;
    }
    signalfd_siginfo info{};
    while (read(d.signal_fd, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGCHLD) continue;
      if (info.ssi_signo == SIGHUP) continue;  // the log is opened per line; nothing to reload
      if (!d.stopping) {
        d.stopping = true;
        d.grace_until = now_ms() + d.conf.grace * 1000LL;
        stop_listening(d);
        door_log("stop: %zu calls running, %d seconds of grace", d.calls.size(), d.conf.grace);
        hang_up_all(d, SIGUSR1);  // each relay tells its caller
      } else {
        d.grace_until = 0;  // asked again: hang up now
      }
    }
    read_status(d, limits, pool);
    reap_calls(d, limits, pool);
    // Every connection the kernel completed is taken now, the listeners
    // taking turns so that a rush on one does not starve the other.
    for (bool more = true; more;) {
      more = false;
      if (d.telnet_fd >= 0) more |= accept_calls(d, limits, pool, d.telnet_fd, protocol::telnet);
      if (d.ssh_fd >= 0) more |= accept_calls(d, limits, pool, d.ssh_fd, protocol::ssh);
      if (more) {
        read_status(d, limits, pool);
        reap_calls(d, limits, pool);
      }
    }
    limits.prune(time(nullptr));
  }
  for (auto& c : d.closing) close(c.fd);
  door_log("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: kobble-door CONFIG\n");
    return 2;
  }
  door d;
  std::string error;
  if (!read_door_config(argv[1], d.conf, error)) {
    fprintf(stderr, "kobble-door: %s\n", error.c_str());
    return 2;
  }
  std::string system_dir = static_file_value(d.conf.static_file, "kobble");
  if (system_dir.empty()) {
    fprintf(stderr, "kobble-door: %s names no system directory (\"kobble:\")\n", d.conf.static_file.c_str());
    return 2;
  }
  d.text_dir = system_dir + "/text";
  door_log_open(system_dir + "/admin/door");
  if (mkdir(d.conf.state_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "kobble-door: cannot make %s: %s\n", d.conf.state_dir.c_str(), strerror(errno));
    return 2;
  }
  if (d.conf.ssh.enabled()) {
#ifdef KOBBLE_DOOR_SSH
    d.host_key = d.conf.state_dir + "/ssh_host_ed25519_key";
    if (!ssh_prepare_host_key(d.host_key, error)) {
      fprintf(stderr, "kobble-door: %s\n", error.c_str());
      return 2;
    }
#else
    fprintf(stderr, "kobble-door: built without SSH (libssh); set \"ssh: off\"\n");
    return 2;
#endif
  }

  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&mask, sig);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigdelset(&mask, SIGUSR1);  // meant for the relays
  d.signal_fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  int status[2];
  if (pipe2(status, O_CLOEXEC | O_NONBLOCK) != 0) {
    perror("kobble-door: pipe");
    return 1;
  }
  d.status_read = status[0];
  d.status_write = status[1];
  // A burst of refused callers each hold a descriptor while they hear the
  // busy text: allow as many as the system lets us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  d.backlog = d.conf.backlog > 0 ? d.conf.backlog : system_backlog();

  std::string telnet_shown = "off", ssh_shown = "off";
  if (d.conf.telnet.enabled() && (d.telnet_fd = listen_on(d.conf.telnet, "telnet", d.backlog, telnet_shown)) < 0)
    return 1;
  if (d.conf.ssh.enabled() && (d.ssh_fd = listen_on(d.conf.ssh, "ssh", d.backlog, ssh_shown)) < 0) return 1;
  std::ostringstream nodes;
  for (size_t i = 0; i < d.conf.nodes.size(); ++i) nodes << (i ? "," : "") << d.conf.nodes[i];
  door_log("start telnet %s ssh %s nodes %s", telnet_shown.c_str(), ssh_shown.c_str(), nodes.str().c_str());
  fprintf(stderr, "kobble-door: telnet %s ssh %s nodes %s\n", telnet_shown.c_str(), ssh_shown.c_str(),
          nodes.str().c_str());
  return serve(d);
}
