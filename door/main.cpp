// kobble-door: the network front door of a kobble system. It listens for
// telnet, SSH (when built with libssh) and web connections, gives each one a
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
// A web relay serves the page's files until its browser opens the call's
// WebSocket; only then does it ask the door, over a channel of its own,
// for a node (the limits of the caller's address are checked then).
//
// SIGHUP reads the web page and the web certificate and key again.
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
#include "door/web_call.h"
#include "door/web_page.h"
#include "door/web_tls.h"

#ifdef KOBBLE_DOOR_SSH
bool ssh_prepare_host_key(const std::string& path, std::string& error);
#endif

namespace {

enum class protocol { telnet, ssh, web };
const char* protocol_name(protocol p) { return p == protocol::telnet ? "telnet" : p == protocol::ssh ? "ssh" : "web"; }

struct running_call {
  int node = 0;  // 0: an SSH caller being shown the busy text
  std::string address;
  protocol proto = protocol::telnet;
  long long started_ms = 0;
  bool logging_in = false;  // holds a node and has not logged in yet
  bool node_free = false;   // the node went back to the pool before the relay ended
  bool counted = true;      // counted in the address's calls at once (a web relay once it has a node)
  int channel = -1;         // a web relay's, until it has asked for its node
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
// Web connections that are not calls (yet): the page's files, a handshake.
constexpr int max_web_pending = 256;
constexpr int max_web_pending_per_address = 16;

struct door {
  door_config conf;
  std::string text_dir;
  std::string host_key;
  int telnet_fd = -1;
  int ssh_fd = -1;
  int web_fd = -1;
  web_page page;
  web_credentials credentials;
  int signal_fd = -1;
  int status_read = -1;  // the relays' door_status messages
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

// A text of the system's text directory (its first 4 KB), or the fallback.
std::string system_text(const std::string& path, const char* fallback) {
  std::string raw;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    char buf[4096];
    in.read(buf, sizeof buf);
    raw.assign(buf, static_cast<size_t>(in.gcount()));
  }
  return raw.empty() ? fallback : raw;
}

// The busy text made ready for telnet: CR LF line ends, 0xFF doubled.
std::string telnet_text(const std::string& path, const char* fallback) {
  std::string raw = system_text(path, fallback);
  std::string out;
  for (char c : raw) {
    if (c == '\n') out += '\r';
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) out += c;
  }
  return out;
}

// Why an address is refused, for the log and for the caller.
void refusal_of(admission verdict, const char*& why, const char*& text) {
  why = "connecting too often";
  text = "\r\nYou are calling too often. Please wait a moment and call again.\r\n";
  if (verdict == admission::too_many_calls) {
    why = "too many calls from this address";
    text = "\r\nToo many calls from your address. Please call again later.\r\n";
  } else if (verdict == admission::still_logging_in) {
    why = "another call from this address is still logging in";
    text =
        "\r\nAnother call from your address is still at the login prompt. Please log in there, or call "
        "again in a minute.\r\n";
  }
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

[[noreturn]] void become_relay(door& d, int fd, protocol proto, int node, const std::string& address,
                               int channel = -1) {
  setenv("KOBBLE_CALLER", address.c_str(), 1);  // the node names its caller's address in its state
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(end_stopping);
  if (d.telnet_fd >= 0) close(d.telnet_fd);
  if (d.ssh_fd >= 0) close(d.ssh_fd);
  if (d.web_fd >= 0) close(d.web_fd);
  for (auto& [pid, c] : d.calls)
    if (c.channel >= 0) close(c.channel);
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
  } else if (proto == protocol::web) {
    web_setup web{&d.page, d.credentials.cert, d.credentials.key, d.conf.web_plain, d.conf.web_proxy, channel};
    end = run_web_call(fd, setup, web);
  } else {
#ifdef KOBBLE_DOOR_SSH
    end = run_ssh_call(fd, setup, d.host_key);
#endif
  }
  _exit(end);
}

// A web connection gets a relay without a node: it may only want the
// page's files. Connections that are not calls yet are bounded, in all and
// per address, so that slow clients cannot take every process.
void accept_web(door& d, address_limits& limits, int fd, const std::string& address) {
  int pending = 0, from_address = 0;
  for (auto& [pid, c] : d.calls) {
    if (c.proto != protocol::web || c.node) continue;
    ++pending;
    from_address += c.address == address;
  }
  bool exempt = d.conf.web_proxy || address_in(address, limits.exempt);
  if (pending >= max_web_pending || (!exempt && from_address >= max_web_pending_per_address)) {
    door_log("refuse web %s: too many connections waiting", address.c_str());
    close(fd);
    return;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    close(fd);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    become_relay(d, fd, protocol::web, 0, address, pair[1]);
  }
  close(fd);
  close(pair[1]);
  if (pid < 0) {
    door_log("refuse web %s: cannot start a relay: %s", address.c_str(), strerror(errno));
    close(pair[0]);
    return;
  }
  running_call c;
  c.address = address;
  c.proto = protocol::web;
  c.started_ms = now_ms();
  c.counted = false;
  c.channel = pair[0];
  d.calls[pid] = c;
}

// A web relay's browser opened the call: the address's limits, then a node
// or the busy text. The channel has done its work then.
void answer_web(door& d, address_limits& limits, node_pool& pool, running_call& c) {
  char asked[128];
  ssize_t n = recv(c.channel, asked, sizeof asked - 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  web_answer answer;
  std::string text;
  if (n > 0 && asked[0] == 'A') {
    std::string address(asked + 1, static_cast<size_t>(n - 1));
    admission verdict = address.empty() ? admission::too_many_calls : limits.admit(address, time(nullptr));
    if (address.empty()) {
      door_log("refuse web %s: the proxy named no caller address", c.address.c_str());
      text = "\r\nThe board cannot tell where your call comes from. Please call again later.\r\n";
    } else if (verdict != admission::ok) {
      const char *why, *refused;
      refusal_of(verdict, why, refused);
      door_log("refuse web %s: %s", address.c_str(), why);
      text = refused;
    } else if ((answer.node = pool.take()) == 0) {
      door_log("busy web %s", address.c_str());
      text = web_text(system_text(d.text_dir + "/busy", busy_fallback));
    } else {
      c.address = address;
      c.node = answer.node;
      c.logging_in = true;
      c.counted = true;
      limits.opened(address);
      limits.login_started(address);
      door_log("connect web %s node %d", address.c_str(), c.node);
    }
    snprintf(answer.text, sizeof answer.text, "%s", text.c_str());
    ssize_t ignored = send(c.channel, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  }
  close(c.channel);
  c.channel = -1;
}

// The web page and certificate, at start and on SIGHUP.
bool load_web(door& d, std::string& error) {
  std::string dir = d.conf.web_page;
  if (dir.empty()) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./kobble-door");
    dir = dir.substr(0, dir.rfind('/') + 1) + "web";
  }
  std::string title = d.conf.web_title;
  if (title.empty()) {
    title = static_file_value(d.conf.static_file, "organ");
    title = title.substr(0, title.find(','));
  }
  if (title.empty()) title = "kobble";
  web_page page;
  if (!load_web_page(dir, title, page, error)) return false;
  web_credentials credentials;
  if (!d.conf.web_cert.empty() &&
      !install_web_credentials(d.conf.web_cert, d.conf.web_key, d.conf.state_dir, credentials, error))
    return false;
  d.page = std::move(page);
  d.credentials = credentials;
  return true;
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
    if (proto == protocol::web) {
      accept_web(d, limits, fd, address);
      continue;
    }
    admission verdict = limits.admit(address, time(nullptr));
    if (verdict != admission::ok) {
      const char *why, *text;
      refusal_of(verdict, why, text);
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
    if (c.counted) limits.closed(c.address);
    if (c.channel >= 0) close(c.channel);
    d.calls.erase(it);
  }
}

void stop_listening(door& d) {
  if (d.telnet_fd >= 0) close(d.telnet_fd);
  if (d.ssh_fd >= 0) close(d.ssh_fd);
  if (d.web_fd >= 0) close(d.web_fd);
  d.telnet_fd = d.ssh_fd = d.web_fd = -1;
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
    if (d.web_fd >= 0) p.push_back({d.web_fd, POLLIN, 0});
    for (auto& [pid, c] : d.calls)
      if (c.channel >= 0) p.push_back({c.channel, POLLIN, 0});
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
      if (info.ssi_signo == SIGHUP) {  // the log is opened per line; the web's files are read again
        std::string error;
        if (d.conf.web.enabled()) {
          if (load_web(d, error))
            door_log("web: page and certificate read again");
          else
            door_log("web: kept the page and certificate in use: %s", error.c_str());
        }
        continue;
      }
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
    for (auto& [pid, c] : d.calls)
      if (c.channel >= 0) answer_web(d, limits, pool, c);
    reap_calls(d, limits, pool);
    // Every connection the kernel completed is taken now, the listeners
    // taking turns so that a rush on one does not starve the other.
    for (bool more = true; more;) {
      more = false;
      if (d.telnet_fd >= 0) more |= accept_calls(d, limits, pool, d.telnet_fd, protocol::telnet);
      if (d.ssh_fd >= 0) more |= accept_calls(d, limits, pool, d.ssh_fd, protocol::ssh);
      if (d.web_fd >= 0) more |= accept_calls(d, limits, pool, d.web_fd, protocol::web);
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

  if (d.conf.web.enabled() && !load_web(d, error)) {
    fprintf(stderr, "kobble-door: web: %s\n", error.c_str());
    return 2;
  }
  std::string telnet_shown = "off", ssh_shown = "off", web_shown = "off";
  if (d.conf.telnet.enabled() && (d.telnet_fd = listen_on(d.conf.telnet, "telnet", d.backlog, telnet_shown)) < 0)
    return 1;
  if (d.conf.ssh.enabled() && (d.ssh_fd = listen_on(d.conf.ssh, "ssh", d.backlog, ssh_shown)) < 0) return 1;
  if (d.conf.web.enabled() && (d.web_fd = listen_on(d.conf.web, "web", d.backlog, web_shown)) < 0) return 1;
  if (d.conf.web.enabled()) web_shown = (d.conf.web_cert.empty() ? "http://" : "https://") + web_shown;
  std::ostringstream nodes;
  for (size_t i = 0; i < d.conf.nodes.size(); ++i) nodes << (i ? "," : "") << d.conf.nodes[i];
  door_log("start telnet %s ssh %s nodes %s web %s", telnet_shown.c_str(), ssh_shown.c_str(), nodes.str().c_str(),
           web_shown.c_str());
  fprintf(stderr, "kobble-door: telnet %s ssh %s nodes %s web %s\n", telnet_shown.c_str(), ssh_shown.c_str(),
          nodes.str().c_str(), web_shown.c_str());
  return serve(d);
}
