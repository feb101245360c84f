// The native driver: a terminal device driven through termios. com N is
// /dev/ttyS<N-1>; KOBBLE_LINE names any other device (a USB adapter, or a
// pseudo-terminal standing in for a modem's cable).
//
// DTR and DCD are the port's modem-control lines. A device without them (a
// pseudo-terminal) has carrier while its far side is open; dropping DTR
// closes our side and raising it opens it again, which is what a modem at
// the far end of the cable would see.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/call_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/line_port.h"
#include "line/modem.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

// The device the native driver opened.
std::string device_path;

// The device of the line; refuses a "device" outside 1 to 4 when no
// KOBBLE_LINE names one.
std::string line_device() {
  const char* named = getenv("KOBBLE_LINE");
  if (named && *named) return named;
  if (conf.device < 1 || conf.device > 4) {
    notice("kobble -- device %d: no such port (1 to 4, or KOBBLE_LINE)\n", conf.device);
    end_program(conf.fail);
  }
  return "/dev/ttyS" + std::to_string(conf.device - 1);
}

bool open_device() {
  int fd = open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  port_attach(fd);
  port_raw_mode();
  if (caller_line.line_speed > 0) {
    long rate = conf.locked ? conf.locked : caller_line.line_speed;
    port_format(rate, line_fmt.line_parity, line_fmt.line_parity ? 7 : 8, line_fmt.line_stop_bits);
  }
  if (port.modem_lines) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(port.fd, TIOCMBIS, &bits);
  }
  return true;
}

int native_open() {
  std::string path = line_device();
  if (port.fd >= 0 && !port.hung && path == device_path) {
    // Opened again after a child program: the same device stays open (a
    // close would look like a hang-up to the far side), set up afresh.
    port_raw_mode();
    return 1;
  }
  if (port.fd >= 0) port_close();
  device_path = path;
  if (!open_device()) {
    notice("kobble -- cannot open the line %s: %s\n", device_path.c_str(), strerror(errno));
    end_program(conf.fail);
  }
  return 1;
}

void native_speed(long speed) {
  if (speed == 0) {
    caller_line.line_speed = 0;
    return;
  }
  // The pauses let a UART and the modem behind it settle; a line without
  // modem-control lines (a pseudo-terminal a front door relays) has
  // neither, and a caller would only wait for them.
  int settle = port.modem_lines ? 33 : 0;
  port_flush();  // what was said goes at the speed it was said in
  pause_hundredths(settle);
  long rate = conf.locked ? conf.locked : speed;
  // The native port derives its data bits from the parity.
  port_format(rate, line_fmt.line_parity, line_fmt.line_parity ? 7 : 8, line_fmt.line_stop_bits);
  pause_hundredths(settle);
  caller_line.line_speed = speed;
}

void native_putc(int c) {
  if (!caller_line.ignore_carrier && !tt_carrier() && carrier_lost()) end_call("LOST");
  port_putc(c);
}

void native_dtr_on() {
  if (port.modem_lines) {
    int bits = TIOCM_DTR;
    ioctl(port.fd, TIOCMBIS, &bits);
  } else if (port.fd < 0 && !device_path.empty()) {
    open_device();
  }
}

}  // namespace

const comm_table native_driver = {1,
                                  native_open,
                                  native_speed,
                                  port_getc,
                                  native_putc,
                                  native_dtr_on,
                                  port_dtr_off,
                                  port_carrier_entry,
                                  port_ready_entry,
                                  port_peek,
                                  port_close,
                                  port_wait_fd,
                                  port_flush_entry};
