// Passwords of accounts: the one place that checks and sets them.
//
// A password is never stored in the clear. pw_password holds a marker and
// the reserved bytes of the record hold a salted yescrypt hash. Two forms
// are told apart by the marker:
//
//   "$full"   (or "*$full" when locked): a password set on this system;
//             it counts in full, up to 64 characters, with its case
//             (trailing blanks aside).
//   "$hashed" (or "*$hashed"): a password carried over from an older file;
//             only its first 8 characters count, in any case, as they
//             always did, until the password is set again.
//
// An empty pw_password still means the account needs no password, a first
// character "*" still locks it. Records written by older tools may hold a
// clear password; it keeps the old rule (8 characters, any case), is
// accepted by check_password and replaced by the "$hashed" form at once.
#pragma once
#include <string>

#include "base/pwrec.h"

// The most characters of a password that count. Every prompt that sets or
// checks a password takes this many.
constexpr size_t password_max = 64;

// The account needs a password (pw_password not empty).
bool has_password(const pwrec& rec);
// The account is locked (pw_password begins with "*"): no password opens it.
bool password_locked(const pwrec& rec);
// The record still holds its password in the clear.
bool password_in_clear(const pwrec& rec);
// The password follows the older rule (clear, or the "$hashed" form): its
// first 8 characters count, in any case.
bool password_old_form(const pwrec& rec);

// True when the typed answer opens the account: not locked, and either no
// password is needed or the answer matches by the rule of the record's
// form. A record holding a clear password is converted on success and,
// when it has a record number, saved at once with savepw.
bool check_password(pwrec& rec, const std::string& typed);

// Set the password from what was typed: empty removes it, "*" and more
// locks the account (the rest, if any, is kept hashed for unlocking),
// anything else is hashed in the full form; beyond password_max characters
// nothing counts. False (record unchanged) when hashing fails or the
// password is blanks only.
bool set_password(pwrec& rec, const std::string& typed);
// Lock or unlock the account, keeping its password and its form.
void lock_password(pwrec& rec);
void unlock_password(pwrec& rec);
// Hash a clear password in place (acctup, old files), in the old form so
// that it opens the account exactly as before; true when the record holds
// no clear password afterwards.
bool convert_password(pwrec& rec);
