// The FOSSIL driver: a line that another program already opened and
// answered (a network front end, a getty-like answerer), handed over as the
// inherited descriptor KOBBLE_FOSSIL names: a socket or a terminal.
//
// The driver's check that it is loaded is "the descriptor is open". Carrier
// is "still connected" (DCD for a serial port that has it); dropping DTR
// shuts the connection down, and nothing can raise it again.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/call_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/line_port.h"
#include "line/modem.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

// The descriptor KOBBLE_FOSSIL names; -1 when unset, not a number or not open.
int inherited_descriptor() {
  const char* text = getenv("KOBBLE_FOSSIL");
  if (!text || !*text) return -1;
  char* end = nullptr;
  long fd = strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 65535) return -1;
  if (fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}

int fossil_open() {
  int fd = inherited_descriptor();
  if (fd < 0) {
    notice("Error initializing FOSSIL driver..\n");
    end_program(conf.fail);
  }
  port_attach(fd);
  port_raw_mode();
  return 1;
}

// The rates a FOSSIL driver knows; its byte is built from this table.
struct fossil_rate {
  long rate;
  int bits;  // bits 7 to 5
};
constexpr fossil_rate fossil_rates[] = {
    {19200, 0x00}, {38400, 0x20}, {300, 0x40}, {1200, 0x80}, {2400, 0xA0}, {4800, 0xC0}, {9600, 0xE0},
};

void fossil_speed(long speed) {
  long rate = conf.locked ? conf.locked : speed;
  bool known = false;
  for (const fossil_rate& r : fossil_rates) known = known || r.rate == rate;
  if (!known) {
    notice("[ %ld unsupported ]\n", speed);
    return;
  }
  port_flush();  // what was said goes at the speed it was said in
  port_format(rate, line_fmt.line_parity, line_fmt.line_data_bits, line_fmt.line_stop_bits);
  caller_line.line_speed = speed;
  pause_hundredths(60);
}

void fossil_putc(int c) {
  port_putc(c);
  // The FOSSIL driver looks at the carrier after sending.
  if (!caller_line.ignore_carrier && !tt_carrier() && carrier_lost()) end_call("LOST");
}

void fossil_dtr_on() {
  if (!port.modem_lines) return;
  int bits = TIOCM_DTR;
  ioctl(port.fd, TIOCMBIS, &bits);
}

}  // namespace

const comm_table fossil_driver = {2,
                                  fossil_open,
                                  fossil_speed,
                                  port_getc,
                                  fossil_putc,
                                  fossil_dtr_on,
                                  port_dtr_off,
                                  port_carrier_entry,
                                  port_ready_entry,
                                  port_peek,
                                  port_close,
                                  port_wait_fd,
                                  port_flush_entry};

// The byte a FOSSIL driver's set-speed call would get; kept for the sysop's
// debug lines and the tests of the format.
int fossil_format_byte(long rate, const line_format& f) {
  int byte = -1;
  for (const fossil_rate& r : fossil_rates)
    if (r.rate == rate) byte = r.bits;
  if (byte < 0) return -1;
  if (f.line_parity == 1) byte |= 0x18;
  if (f.line_parity == 2) byte |= 0x08;
  if (f.line_stop_bits == 2) byte |= 0x04;
  byte |= f.line_data_bits == 7 ? 0x02 : 0x03;
  return byte;
}
