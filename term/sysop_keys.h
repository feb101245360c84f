// The sysop at the console: the extended keys (Alt-letters, function keys,
// Home, End) that act at any moment, while waiting for a call, during a
// call and in terminal mode; chat with the caller; terminal mode, in which
// the console talks to the line (and the modem) directly.
#pragma once

// Terminal settings of the console, all off at start-up.
struct console_settings {
  bool half_duplex = false;    // show typed keys locally in terminal mode
  bool backspace_del = false;  // backspace sends 127 instead of 8
  bool control_show = false;   // received control characters shown as ^X
};
extern console_settings console_set;

// The key when it was consumed, 0 when it is ordinary input. Keys below 256
// and any key while a sysop key is being handled are ordinary input.
int sysop_key(int key);
// Forget a sysop key left half handled (a new wait for a call).
void reset_sysop_guard();

// Chat between the sysop and the caller until Alt-C or Ctrl-D at the console.
void chat();
// The console as a terminal on the line; never returns (the sysop keys
// leave it).
[[noreturn]] void terminal_mode();

// What the keys reach in the layers above the terminal. The defaults say
// the feature is not available.
struct sysop_key_hook_table {
  void (*edit_account)();  // the account editor on the caller's record
  void (*shell)();         // the "_system" hook "shell"
};
extern sysop_key_hook_table sysop_key_hooks;
