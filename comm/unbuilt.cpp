// The serial line and the modem as they answer while they are not built:
// every call is local or handed over already answered, there is no carrier
// to lose and nothing to hang up. Building the module replaces this file
// (see comm/modem.h).
#include <cerrno>
#include <cstdio>

#include "comm/modem.h"
#include "core/settings.h"

void tt_init() {}
void await_call() {}
void take_online_call(long) {}
void terminal_mode() {}

void hang_up() {
  if (conf.debug_modem) {
    printf("*MODEM: dropped dead\n");
    fflush(stdout);
  }
}

void tt_reinit() {}
bool carrier_lost() { return false; }

void line_before_child(bool) {}
void line_after_child(bool) {}
int line_child_fd() { return -1; }
bool relays_children() { return false; }
int run_for_caller(child_setup&, bool* started) {
  *started = false;
  errno = ENOSYS;
  return -1;
}
