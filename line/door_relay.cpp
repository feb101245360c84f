// door_hooks: a child program that serves the remote caller. It runs on a
// pseudo-terminal of its own; this relay copies what it writes to the line
// and the local screen, and what the caller (or the sysop) types to it:
// the caller's keys in their low 7 bits, Ctrl-P (the printer-echo toggle of
// old) as "?". When the carrier goes the relay shows "%" on the local
// screen and ends the child's whole session (SIGHUP, then SIGKILL); the
// call then ends "LOST" when the child's caller looks at the carrier.
//
// A protocol program started without the redirect flag talks to the line
// itself: it gets the line's descriptor as its standard input and output,
// in blocking mode while it runs.
#include "line/modem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/call_state.h"
#include "line/comm_driver.h"
#include "line/line_port.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

constexpr int ctrl_p = 0x10;
constexpr int relay_tick_ms = 100;  // how often the child's end is looked for
constexpr int hangup_grace_ms = 500;

// The child's output to the caller and the local screen; false once the
// child's side of the terminal is closed for good.
bool copy_child_output(int master) {
  unsigned char buf[1024];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        screen_put(buf[i]);
        if (!caller_line.local_only) tt_putc(buf[i]);
      }
      screen_flush();
      tt_flush();  // a line that went away is found by the relay's carrier watch
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // EIO: every holder of the child's side closed it
  }
}

void to_child(int master, int c) {
  unsigned char b = static_cast<unsigned char>(c);
  while (write(master, &b, 1) < 0 && errno == EINTR) {
  }
}

void copy_caller_keys(int master) {
  while (tt_ready()) {
    int c = tt_getc() & 0x7F;
    to_child(master, c == ctrl_p ? '?' : c);
  }
}

void copy_local_keys(int master) {
  while (local_key_ready()) {
    int k = local_key_read();
    if (k > 0 && k < 256) to_child(master, k);  // the sysop's keys stay with the BBS
  }
}

// The carrier went: end the child's session and everything in it.
void end_child_session(pid_t pid, int master) {
  screen_put('%');
  screen_flush();
  kill(-pid, SIGHUP);
  close(master);  // the terminal hangs up on the session too
  int64_t deadline = platform_hundredths() + hangup_grace_ms / 10;
  int result;
  while (!child_finished(pid, &result)) {
    if (platform_hundredths() >= deadline) {
      kill(-pid, SIGKILL);
      wait_child(pid);
      break;
    }
    poll(nullptr, 0, 10);
  }
  kill(-pid, SIGKILL);  // what the session left behind
}

}  // namespace

// Only a line with a descriptor can be relayed (not a line played by a
// test, nor the console).
bool relays_children() { return tt_wait_fd() >= 0; }

int run_for_caller(child_setup& setup, bool* started) {
  tt_flush();  // what the caller was shown comes before the program's output
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    *started = false;
    return -1;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (setup.stdin_fd < 0) setup.stdin_fd = slave;
  setup.stdout_fd = slave;
  setup.stderr_fd = slave;
  // A session of its own (the terminal its controlling one, unless an
  // input file stands in for the keyboard), so that it ends as a whole.
  setup.controlling_tty = true;
  pid_t pid = start_child(setup);
  int err = errno;
  close(slave);
  *started = pid >= 0;
  if (pid < 0) {
    close(master);
    errno = err;
    return -1;
  }

  // The relay watches the carrier itself; nothing in here may end the
  // call while the child is still running.
  bool watched = !caller_line.ignore_carrier && !caller_line.local_only;
  bool saved_ignore = caller_line.ignore_carrier;
  caller_line.ignore_carrier = true;
  bool open = true;
  int result = -1;
  for (;;) {
    if (open) open = copy_child_output(master);
    if (child_finished(pid, &result)) {
      if (open) copy_child_output(master);
      break;
    }
    // The carrier went, or the program is told to stop (the call then
    // ends at the next read of a key).
    if ((watched && !tt_carrier()) || console_end_signal()) {
      end_child_session(pid, master);
      master = -1;
      result = -1;
      errno = EINTR;
      break;
    }
    if (open) copy_caller_keys(master);
    if (open) copy_local_keys(master);
    pollfd p[2];
    nfds_t n = 0;
    if (open) p[n++] = {master, POLLIN, 0};
    if (int line_fd = tt_wait_fd(); line_fd >= 0) p[n++] = {line_fd, POLLIN, 0};
    // The keyboard and a port's DCD are looked at every tick.
    poll(p, n, relay_tick_ms);
  }
  if (master >= 0) close(master);
  caller_line.ignore_carrier = saved_ignore;
  return result;
}

int line_child_fd() { return port.fd >= 0 && !port.hung ? port.fd : -1; }

void line_before_child(bool redirect) {
  tt_flush();  // everything shown so far, before the child writes to the line
  if (redirect || caller_line.local_only || port.fd < 0) return;
  // The program reads the line itself, and waits for it as programs do.
  // What the ring holds the program cannot read; it is the caller's
  // type-ahead from before the program started.
  port.head = port.tail = 0;
  fcntl(port.fd, F_SETFL, fcntl(port.fd, F_GETFL) & ~O_NONBLOCK);
}

void line_after_child(bool redirect) {
  if (redirect || caller_line.local_only || port.fd < 0) return;
  fcntl(port.fd, F_SETFL, fcntl(port.fd, F_GETFL) | O_NONBLOCK);
}
