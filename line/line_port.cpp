/*
 * Owns the single line descriptor and two buffers around it: received bytes move from the kernel
 * into the ring only when a caller polls (port_ready, port_peek, port_getc), and output is
 * gathered in the send buffer until port_flush writes it. port_attach must come first. The hung
 * flag is set by end of file, errors or a closed far side, and clears only at the next attach.
 * Once it is set, reads stop pulling, putc drops bytes and the carrier reads false. A carrier
 * answer comes from DCD or from a poll of the far side, and is reused for two hundredths.
 */
#include "line/line_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

// The serial port of the call (one per process).
line_port port;

namespace {

// Two hundredths is the 20 ms carrier cache; port_flush sets carrier_checked to -1 to force a real
// look.
constexpr int carrier_cache_hundredths = 2;

// Adding ring_size keeps the count non-negative after head wraps: head 5, tail 2040 gives (5 -
// 2040 + 2048) % 2048 = 13.
int ring_count() { return (port.head - port.tail + ring_size) % ring_size; }

// Move what the kernel holds into the ring, as much as fits.
void pull() {
  if (port.fd < 0 || port.hung) return;
  // port_ready uses this mark to read at most once per piece, then once a hundredth, while output
  // is being gathered.
  port.asked_this_piece = true;
  port.asked_at = platform_hundredths();
  for (;;) {
    // One slot always stays free so head == tail can only mean empty; with 2047 unread, room is 0
    // and the rest waits in the kernel.
    int room = ring_size - 1 - ring_count();
    if (room <= 0) return;
    unsigned char buf[ring_size];
    ssize_t n = read(port.fd, buf, static_cast<size_t>(room));
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        port.ring[port.head] = buf[i];
        port.head = static_cast<uint16_t>((port.head + 1) % ring_size);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file, EIO from a pseudo-terminal whose far side closed, a reset.
    port.hung = true;
    return;
  }
}

bool far_side_open() {
  pollfd p{port.fd, POLLIN | POLLRDHUP, 0};
  int r;
  do r = poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  // Any hang-up flag marks the line hung for good; the bytes that arrived first are still pulled
  // into the ring.
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
    pull();  // keep what arrived before the end
    port.hung = true;
  }
  return !port.hung;
}

speed_t speed_code(long rate) {
  struct entry {
    long rate;
    speed_t code;
  };
  // A rate between two of these runs at the next one up; a sysop with a
  // modem that reports such rates locks the port rate ("locked").
  static constexpr entry table[] = {{300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
                                    {4800, B4800},   {9600, B9600},     {19200, B19200},  {38400, B38400},
                                    {57600, B57600}, {115200, B115200}, {230400, B230400}};
  // The first rate at or above the one asked wins: 14400 gives B19200, and anything over 230400
  // gives B230400.
  for (const entry& e : table)
    if (rate <= e.rate) return e.code;
  return B230400;
}

}  // namespace

void port_attach(int fd) {
  // Resetting the whole struct drops the ring, send buffer and carrier cache of any earlier line.
  port = line_port{};
  port.fd = fd;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  struct stat st {};
  if (fstat(fd, &st) == 0) port.is_socket = S_ISSOCK(st.st_mode);
  port.is_tty = isatty(fd);
  int lines = 0;
  // A terminal that refuses TIOCMGET counts as having no modem lines: its carrier is the far side
  // being open, and dropping DTR closes it.
  port.modem_lines = port.is_tty && ioctl(fd, TIOCMGET, &lines) == 0;
}

void port_close() {
  port_flush();
  if (port.fd >= 0) {
    if (port.is_socket) shutdown(port.fd, SHUT_RDWR);
    close(port.fd);
  }
  port.fd = -1;
  port.hung = true;
  port.head = port.tail = 0;
  port.out_len = 0;
}

bool port_ready() {
  if (port.head == port.tail) {
    // Gathering output, which looks for a key after every character: one
    // look at the kernel per piece, then one a hundredth.
    bool ask = port.out_len == 0 || !port.asked_this_piece || platform_hundredths() != port.asked_at;
    if (ask) pull();
  }
  return port.head != port.tail;
}

int port_peek() { return port_ready() ? port.ring[port.tail] : -1; }

int port_getc() {
  while (!port_ready()) {
    port_flush();
    int fd = port_wait_fd();
    if (fd < 0) return 0;
    pollfd p{fd, POLLIN, 0};
    // With modem lines the wait ends every 250 ms instead of blocking with no limit.
    poll(&p, 1, port.modem_lines ? 250 : -1);
  }
  int c = port.ring[port.tail];
  port.tail = static_cast<uint16_t>((port.tail + 1) % ring_size);
  return c;
}

void port_putc(int c) {
  if (port.fd < 0 || port.hung) return;
  // When the full buffer cannot be sent, this byte is dropped too.
  if (port.out_len == send_size && !port_flush()) return;
  port.out[port.out_len++] = static_cast<unsigned char>(c);
}

bool port_flush() {
  int sent = 0;
  while (sent < port.out_len && port.fd >= 0 && !port.hung) {
    const unsigned char* from = port.out + sent;
    size_t left = static_cast<size_t>(port.out_len - sent);
    ssize_t n = port.is_socket ? send(port.fd, from, left, MSG_NOSIGNAL) : write(port.fd, from, left);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The caller reads slower than we write: wait for room, but not
      // for a line that went away meanwhile.
      pollfd p{port.fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      port.carrier_checked = -1;
      if (!port_carrier()) break;
      continue;
    }
    // A zero-byte write or any other error ends the line and this loop.
    port.hung = true;
  }
  bool whole = sent == port.out_len;
  // Whatever was not sent is discarded along with the rest.
  port.out_len = 0;
  port.asked_this_piece = false;
  return whole;
}

int port_carrier_entry() { return port_carrier() ? 1 : 0; }
int port_ready_entry() { return port_ready() ? 1 : 0; }
int port_flush_entry() { return port_flush() ? 1 : 0; }

void port_dtr_off() {
  port_flush();
  if (port.modem_lines) {
    int bits = TIOCM_DTR;
    ioctl(port.fd, TIOCMBIC, &bits);
  } else {
    port_close();
  }
}

void port_drop_input() {
  // Emptying first gives the pull the whole ring, so up to 2047 waiting bytes are read and thrown
  // away; more than that stays with the kernel.
  port.head = port.tail = 0;
  pull();
  port.head = port.tail = 0;
}

bool port_carrier() {
  if (port.fd < 0 || port.hung) return false;
  int64_t now = platform_hundredths();
  if (port.carrier_checked >= 0 && now - port.carrier_checked < carrier_cache_hundredths) return port.carrier_seen;
  port.carrier_checked = now;
  if (port.modem_lines) {
    int lines = 0;
    port.carrier_seen = ioctl(port.fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR);
  } else {
    port.carrier_seen = far_side_open();
  }
  return port.carrier_seen;
}

int port_wait_fd() { return port.fd >= 0 && !port.hung ? port.fd : -1; }

void port_raw_mode() {
  if (!port.is_tty) return;
  termios t{};
  if (tcgetattr(port.fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // Without HUPCL, closing the descriptor does not lower the modem lines.
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  // These settings only matter for blocking reads, such as a child program's: each read returns as
  // soon as one byte is there.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(port.fd, TCSANOW, &t);
}

void port_format(long rate, int parity, int data_bits, int stop_bits) {
  if (!port.is_tty || port.fd < 0) return;
  termios t{};
  if (tcgetattr(port.fd, &t) != 0) return;
  // A rate of 0 keeps the current speed and changes only the format.
  if (rate > 0) cfsetspeed(&t, speed_code(rate));
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= data_bits == 7 ? CS7 : CS8;
  if (parity == 1) t.c_cflag |= PARENB;
  if (parity == 2) t.c_cflag |= PARENB | PARODD;
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  tcsetattr(port.fd, TCSANOW, &t);
}
