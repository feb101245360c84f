/*
 * Gives the program a driver table that does nothing until a real one is copied over it, a default
 * sysop key handler, and get_key, the single input loop of a call. get_key checks for stop
 * signals, the idle limit and the carrier, then takes a local key before a received byte, and
 * otherwise blocks in console_wait on the line's descriptor until input or the idle deadline.
 */
#include "comm/comm_driver.h"

#include <algorithm>
#include <climits>

#include "comm/modem.h"
#include "core/call_state.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

int none_open() { return 0; }
void none_speed(long) {}
int none_getc() { return 0; }
void none_putc(int) {}
void none_dtr() {}
int none_carrier() { return 0; }
int none_ready() { return 0; }
int none_peek() { return -1; }
int none_fd() { return -1; }
int swallow_extended_keys(int key) { return key >= 256 ? key : 0; }

}  // namespace

// The initialisers follow the field order of comm_table: kind 0, then open, speed, getc, putc, the
// same none_dtr for both DTR on and off, carrier, ready, peek, no release, and wait_fd.
const comm_table no_driver = {0,         none_open,    none_speed, none_getc,  none_putc, none_dtr,
                              none_dtr,  none_carrier, none_ready, none_peek,  nullptr,   none_fd};

comm_table comm_driver = no_driver;

int (*sysop_key_handler)(int key) = swallow_extended_keys;

int get_key() {
  local_key_flag = false;
  int64_t last_input = platform_time();
  for (;;) {
    if (console_end_signal()) end_call("LOST");  // hung up, or told to stop
    bool idle_limit = !caller_line.ignore_carrier;
    if (idle_limit && platform_time() - last_input > conf.timeout) {
      notice("\n%s: idle limit exceeded - logging out\n", conf.node.c_str());
      end_call("IDLE");
    }
    if (local_key_ready()) {
      int k = local_key_read();
      // A nonzero result means the handler consumed the key; it counts as activity, so the idle
      // clock restarts.
      if (sysop_key_handler(k)) {
        last_input = platform_time();
        continue;
      }
      return k & 0xFF;
    }
    if (idle_limit && carrier_lost()) end_call("LOST");
    if (tt_ready()) {
      local_key_flag = false;
      return tt_getc() & 0xFF;
    }
    int fd = tt_wait_fd();
    if (!idle_limit && fd < 0 && !console_has_keyboard()) {
      // Nothing can ever arrive: the console went away and no line is open.
      end_call("LOST");
    }
    // With the carrier ignored there is no idle deadline, and -1 waits without a timeout.
    int timeout_ms = -1;
    if (idle_limit) {
      // The +1 wakes the loop just past the limit, because the check above needs strictly more
      // than timeout seconds; for example, timeout 300, last input 1000 and now 1200 give 101 s,
      // that is 101000 ms.
      int64_t left = last_input + conf.timeout + 1 - platform_time();
      timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left * 1000, INT_MAX / 2));
    }
    console_wait(fd, timeout_ms);
  }
}
