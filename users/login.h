// The login dialogue, signup of new callers, the per-account rules at
// login, and the running check of the time left in a call.
#pragma once
#include <string>

#include "users/pwrec.h"

// The whole dialogue; returns with an account logged in (call.cur_user) or
// drops the line. A non-empty preset name logs that account in without a
// password and is used once.
void login(std::string& preset_name);
// Welcome, the initial forum, the startup file, then the command loop.
[[noreturn]] void afterlogin();
// The signup dialogue; returns with the new account logged in.
void signup();
// May a new account take this name? Shows the reason when not.
bool checkname(const std::string& name);
// Is the name or identity refused by the refuse file?
bool refused(const std::string& text);

// Values of the call derived from the account.
void setcall(const pwrec& rec);
int level_class_of(int access);
// Minutes left in this call.
int timeleft();
// Before each prompt: ends the call when the time is up, warns near the end.
void timecheck();
// What login needs from the mail module, pointed at it when it is set up.
// Empty: no notice, and no alias takes a name.
struct login_seams {
  // The new-mail notice for the account just logged in.
  void (*mail_notice)(const std::string& owner) = nullptr;
  // The name is an alias of the system alias file.
  bool (*is_alias)(const std::string& name) = nullptr;
};
extern login_seams login_seam;

// Connect the terminal's value hooks (time left, protocol, time check).
void login_install_hooks();
