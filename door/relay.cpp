/*
 * Shared pieces of the telnet and SSH relays: pump_master and drain_master move bytes between the
 * terminal master and the relay's buffers, read_relay_signal turns signalfd records into a hang-up
 * flag, a stop warning and a reaped kobble, and call_watch tracks the login notice, the login
 * deadline and a token bucket that meters the caller's input. A relay calls start once, then on
 * each turn calls may_read before reading the caller, took for what it got, and wait_ms to shorten
 * its poll when nothing may be read.
 */
#include "door/relay.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Caller input goes out first, then kobble's output is read up to the limit; a read of 0 or an
// error other than EINTR/EAGAIN means the slave side is gone.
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
  // A zero-timeout poll still reports the hang-up when the read loop stopped at the buffer limit
  // without reaching the EIO.
  pollfd p{call.master, 0, 0};
  poll(&p, 1, 0);
  return !(p.revents & POLLHUP);
}

void drain_master(node_call& call, std::string& from_node) {
  if (call.master < 0) return;
  char buf[4096];
  // Ends at four times the buffer limit or at the first read that yields nothing.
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

bool read_relay_signal(int signal_fd, node_call& call, bool* warn) {
  bool hang_up = false;
  signalfd_siginfo info{};
  while (read(signal_fd, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGCHLD) reap_kobble(call);
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT || info.ssi_signo == SIGHUP) hang_up = true;
    if (info.ssi_signo == SIGUSR1 && warn) *warn = true;
  }
  // Reaps once more, so an exit is collected even when this call read no SIGCHLD record.
  reap_kobble(call);
  return hang_up;
}

const char* const hung_up_text = "\r\n\r\n*** The board is shutting down now. Goodbye. ***\r\n";

std::string login_time_text(const door_config& conf) {
  return "\r\n\r\nYou did not log in within " + std::to_string(conf.login_time) + " seconds. Please call again.\r\n";
}

std::string stopping_text(const door_config& conf) {
  return "\r\n\r\n*** The board is shutting down: please finish and log off within " + std::to_string(conf.grace) +
         " seconds. ***\r\n\r\n";
}

void call_watch::start(const door_config& conf, long long now) {
  started_ms = refilled_ms = now;
  allowance = static_cast<double>(conf.login_input_rate);  // a second's worth: the client's first answers pass at once
}

bool call_watch::check_notice(node_call& call, int status_fd) {
  if (call.notice < 0) return false;
  char byte = 0;
  ssize_t n = read(call.notice, &byte, 1);
  // Only EAGAIN/EINTR keep the notice open; one byte means a login, counted once, while EOF or an
  // error just closes it.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  close(call.notice);
  call.notice = -1;
  if (n != 1 || logged_in) return false;
  logged_in = true;
  send_door_status(status_fd, 'L');
  return true;
}

bool call_watch::login_overdue(const door_config& conf, long long now) const {
  return !logged_in && conf.login_time > 0 && now - started_ms >= conf.login_time * 1000LL;
}

size_t call_watch::may_read(const door_config& conf, long long now) {
  double rate = static_cast<double>(logged_in ? conf.input_rate : conf.login_input_rate);
  // At most one second's worth is saved up: a burst, never a backlog.
  allowance = std::min(rate, allowance + rate * static_cast<double>(now - refilled_ms) / 1000.0);
  refilled_ms = now;
  return allowance >= 1 ? static_cast<size_t>(allowance) : 0;
}

int call_watch::wait_ms(const door_config& conf) const {
  double rate = static_cast<double>(logged_in ? conf.input_rate : conf.login_input_rate);
  double need = 1 - allowance;
  // E.g. allowance 0.4 at rate 50: 0.6 * 1000 / 50 = 12, plus 1 gives 13 ms.
  int ms = need <= 0 ? 0 : static_cast<int>(need * 1000 / rate) + 1;
  return std::max(ms, 10);  // no faster than a scheduler tick: the caller waits in bigger steps
}
