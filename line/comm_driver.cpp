#include "line/comm_driver.h"

#include <strings.h>

#include <cstdarg>
#include <cstdlib>

#include "base/call_state.h"
#include "base/settings.h"
#include "line/modem.h"
#include "platform/console.h"
#include "platform/program_exit.h"
#include "platform/text.h"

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
int none_flush() { return 1; }
int swallow_extended_keys(int key) { return key >= 256 ? key : 0; }

}  // namespace

const comm_table no_driver = {0,        none_open, none_speed,   none_getc,  none_putc,
                              none_dtr, none_dtr,  none_carrier, none_ready, none_peek,
                              nullptr,  none_fd,   none_flush};

// The driver of the caller's line: one line per process.
comm_table comm_driver = no_driver;

// A hook: the sysop keys of the terminal layer (app/wiring.cpp).
int (*sysop_key_handler)(int key) = swallow_extended_keys;

// The line's speed and format, as the driver set it up.
line_format line_fmt;

namespace {

// Whether comm_driver is open, so that it is closed once.
bool driver_open = false;

}  // namespace

void modem_debug(const char* fmt, ...) {
  if (!conf.debug_modem) return;
  va_list ap;
  va_start(ap, fmt);
  screen_write(string_vprintf(fmt, ap));
  va_end(ap);
  screen_flush();
}

void tt_init() {
  if (driver_open) return;
  const std::string& name = conf.driver;
  const comm_table* chosen = nullptr;
  if (name.empty()) {
    const char* fossil = getenv("KOBBLE_FOSSIL");
    chosen = fossil && *fossil ? &fossil_driver : &native_driver;
  } else if (strcasecmp(name.c_str(), "NATIVE") == 0) {
    chosen = &native_driver;
  } else if (strcasecmp(name.c_str(), "FOSSIL") == 0) {
    chosen = &fossil_driver;
  } else {
    end_program(conf.fail);
  }
  comm_driver = *chosen;
  tt_open();
  driver_open = true;
}

void tt_reinit() {
  driver_open = false;
  tt_init();
  tt_speed(caller_line.line_speed);
}

void tt_close() {
  if (!driver_open) return;
  tt_flush();
  modem_debug("*MODEM: tt_close 1\n");
  if (comm_driver.tt_release) comm_driver.tt_release();
  modem_debug("*MODEM: tt_close 2\n");
  driver_open = false;
}
