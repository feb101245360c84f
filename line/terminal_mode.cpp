#include "line/terminal_mode.h"

#include "base/call_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/modem.h"
#include "platform/console.h"
#include "platform/notice.h"

// The console's local terminal modes for the run (sysop keys change them).
console_settings console_set;
bool sysop_key_guard = false;  // see line/terminal_mode.h

namespace {

// One character from the line as the console shows it.
void show_received(int c) {
  if (console_set.control_show && c < 32) {
    const char text[3] = {'^', static_cast<char>(c + 64), 0};
    screen_write(text);
  } else if (c == '\n') {
    if (screen_is_terminal()) screen_write_raw("\x1b[B");  // down a row, same column
  } else if (c == '\f') {
    screen_clear_text(conf.colors.normal);
  } else if (c == 25) {
    screen_goto(1, 0);
  } else if (c != 26 && c != 27 && c != 0) {
    screen_put(c);
  }
  screen_flush();
}

}  // namespace

void terminal_mode() {
  notice("\n[terminal]\n");
  sysop_key_guard = false;
  caller_line.local_only = false;
  caller_line.ignore_carrier = true;
  if (caller_line.line_speed == 0) {
    tt_init();
    tt_speed(conf.speed);
    modem_flush();
  }
  for (;;) {
    if (tt_ready()) {
      show_received(tt_getc());
      continue;
    }
    int c = get_key();
    if (!local_key_flag) {
      show_received(c);
      continue;
    }
    if (c == 8 && console_set.backspace_del) c = 127;
    tt_putc(c);
    tt_flush();
    if (console_set.half_duplex) {
      screen_put(c);
      screen_flush();
    }
  }
}
