// Passwords of accounts: the one place that checks and sets them.
//
// A password is never stored in the clear. pw_password holds a marker
// ("$hashed", or "*$hashed" when the account is locked) and the reserved
// bytes of the record hold a salted yescrypt hash of the lower-cased first
// 8 characters, so the rule of the login still holds: a password is right
// when its first 8 characters agree, in any case. An empty pw_password
// still means the account needs no password, a first character "*" still
// locks it. Records written by older tools may hold a clear password; it is
// accepted by check_password and replaced by the hash at once.
#pragma once
#include <string>

#include "users/pwrec.h"

// The account needs a password (pw_password not empty).
bool has_password(const pwrec& rec);
// The account is locked (pw_password begins with "*"): no password opens it.
bool password_locked(const pwrec& rec);
// The record still holds its password in the clear.
bool password_in_clear(const pwrec& rec);

// True when the typed answer opens the account: not locked, and either no
// password is needed or the first 8 characters agree in any case. A record
// holding a clear password is converted on success and, when it has a
// record number, saved at once with savepw.
bool check_password(pwrec& rec, const std::string& typed);

// Set the password from what was typed: empty removes it, "*" and more
// locks the account (the rest, if any, is kept hashed for unlocking),
// anything else is hashed. False (record unchanged) only when hashing fails.
bool set_password(pwrec& rec, const std::string& typed);
// Lock or unlock the account, keeping its password.
void lock_password(pwrec& rec);
void unlock_password(pwrec& rec);
// Hash a clear password in place (acctup, old files); true when the record
// holds no clear password afterwards.
bool convert_password(pwrec& rec);
