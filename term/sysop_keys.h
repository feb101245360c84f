// The sysop at the console: the extended keys (Alt-letters, function keys,
// Home, End) that act at any moment, while waiting for a call, during a
// call and in terminal mode (line/terminal_mode.h); chat with the caller.
#pragma once

// The key when it was consumed, 0 when it is ordinary input. Keys below 256
// and any key while a sysop key is being handled are ordinary input.
int sysop_key(int key);

// Chat between the sysop and the caller until Alt-C or Ctrl-D at the console.
void chat();

// What the keys reach in the layers above the terminal. The defaults say
// the feature is not available.
struct sysop_key_hook_table {
  void (*edit_account)();  // the account editor on the caller's record
  void (*shell)();         // the "_system" hook "shell"
};
extern sysop_key_hook_table sysop_key_hooks;
