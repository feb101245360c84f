// The console's terminal settings that the sysop's keys switch, used by
// terminal mode (declared in line/modem.h), in which the console talks to
// the line and the modem on it directly.
#pragma once

// All off at start-up.
struct console_settings {
  bool half_duplex = false;    // show typed keys locally
  bool backspace_del = false;  // backspace sends 127 instead of 8
  bool control_show = false;   // received control characters shown as ^X
};
extern console_settings console_set;

// Set while a sysop key is being handled: keys pressed meanwhile are
// ordinary input for what the key runs.
extern bool sysop_key_guard;
