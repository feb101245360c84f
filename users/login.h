// The login dialogue, signup of new callers, the per-account rules at
// login, and the running check of the time left in a call.
#pragma once
#include <optional>
#include <string>

#include "base/pwrec.h"

// The whole dialogue; returns with an account logged in (call.cur_user) or
// drops the line. A non-empty preset name logs that account in without a
// password and is used once. True when an existing account was admitted
// (its shell field then applies), false after a signup.
bool login(std::string& preset_name);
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
// Is the name an alias of the mail addressing? A new account may not take
// it. The default knows no aliases; the wiring points it at the mail module.
extern bool (*mail_alias_hook)(const std::string& name);

// The terminal's values of the caller: minutes left (none before login),
// the transfer protocol letter (0 before login).
std::optional<int> caller_time_left();
char caller_protocol();
