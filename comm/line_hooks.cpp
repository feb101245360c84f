/*
 * Default line hooks: text goes to the local screen and, when a line is open, to the caller;
 * ending a call only ends the program; the rest do nothing.
 */
#include "comm/line_hooks.h"

#include "comm/comm_driver.h"
#include "core/call.h"
#include "core/settings.h"
#include "platform/console.h"
#include "platform/program_exit.h"

namespace {

// Text to the local screen and, on a line, to the caller.
void print_plain(const std::string& text) {
  for (unsigned char c : text) {
    screen_put(c);
    if (!line.local_only) {
      // The line gets a carriage return before every newline; the screen gets the newline alone.
      if (c == '\n') tt_putc('\r');
      tt_putc(c);
    }
  }
  screen_flush();
}

void end_without_logoff(const char*) { end_program(conf.exit); }
int swallow_extended_keys(int key) { return key >= 256 ? key : 0; }
void nothing() {}
bool no_events() { return false; }
void no_action(int) {}
void no_hook(const char*) {}

}  // namespace

line_hook_table line_hooks = {print_plain, end_without_logoff, swallow_extended_keys, nothing,
                              no_events,   no_action,          no_hook};
