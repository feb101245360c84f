#include "door/relay.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

bool pump_master(node_call& call, std::string& from_node, std::string& to_node, size_t already_queued) {
  if (call.master < 0) return false;
  while (!to_node.empty()) {
    ssize_t n = write(call.master, to_node.data(), to_node.size());
    if (n > 0) {
      to_node.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // full (EAGAIN) or closed: try again later, or the read below says so
  }
  char buf[4096];
  while (from_node.size() + already_queued < relay_buffers::limit) {
    ssize_t n = read(call.master, buf, sizeof buf);
    if (n > 0) {
      from_node.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    return false;  // EIO: no slave is open
  }
  pollfd p{call.master, 0, 0};
  poll(&p, 1, 0);
  return !(p.revents & POLLHUP);
}

void drain_master(node_call& call, std::string& from_node) {
  if (call.master < 0) return;
  char buf[4096];
  while (from_node.size() < 4 * relay_buffers::limit) {
    ssize_t n = read(call.master, buf, sizeof buf);
    if (n > 0) {
      from_node.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

bool read_relay_signal(int signal_fd, node_call& call) {
  bool hang_up = false;
  signalfd_siginfo info{};
  while (read(signal_fd, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGCHLD) reap_kobble(call);
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT || info.ssi_signo == SIGHUP) hang_up = true;
  }
  reap_kobble(call);
  return hang_up;
}
