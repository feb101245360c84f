// The account flags: which bit of which word of pw_flags each flag is, its
// sense and whether the account editor shows it. Inverted flags are on when
// their bit is 0, so a zeroed record grants every inverted permission.
#include <cstring>

#include "accounts/pwfile.h"

// clang-format off
const pwflag_def pwflag_table[] = {
    // group, bit, label, inverted, hidden
    {1, 0, "Account is disabled", false, true},
    {1, 1, "Permanent account", false, true},
    {1, 2, "Monitor this user (Big Brother)", false, true},
    {1, 3, "Inform EVENTS of account use", false, false},
    {1, 4, "User can change password", true, false},
    {1, 5, "Leave no traces (permanent poof)", false, true},
    {1, 6, "Generate fake line noise", false, true},
    {1, 7, "Permit local access only", false, false},
    {1, 8, "Enforce time limits", true, false},
    {1, 9, "Access to SHELL", false, true},
    {1, 10, "Splash file after login", false, false},
    {1, 11, "User may call during primetime", true, true},
    {2, 0, "Post on local forums", true, false},
    {2, 1, "Post to Usenet newgroups", true, false},
    {2, 2, "Post to moderated newsgroups", true, true},
    {2, 3, "Mail to local users", true, false},
    {2, 4, "Network mail outside system", true, false},
    {2, 5, "Receive incoming netmail", true, true},
    {2, 6, "Can post anonymously", true, false},
    {2, 7, "Include signature on messages", true, true},
    {3, 0, "Allow access to FILES section", true, false},
    {3, 1, "User can upload files", true, false},
    {3, 2, "User can download files", true, false},
    {3, 3, "Enforce file transfer ratios", true, false},
    {3, 4, "Enforce file transfer hours", true, true},
    {3, 5, "File section manager", false, true},
    {3, 6, "Allow batch (multifile) transfers", true, false},
    {4, 0, "Chat/page sysop ok", true, false},
    {4, 1, "Cookies accepted from user", true, false},
    {4, 2, "Feedback accepted", true, true},
    {4, 3, "User can create PLAN file", true, true},
    {4, 4, "Manipulate files in /user dir", true, true},
    {4, 5, "Change entries in JOURNAL", true, false},
    {4, 6, "Use of JOIN or KILL files", true, true},
    {4, 7, "Permit POOF after first call", true, false},
    {5, 0, "Disable pager reading messages", false, false},
    {5, 1, "Uppercase mapped to lowercase", false, true},
    {5, 2, "Wolverine Logan mode", false, true},
    {5, 3, "Wordwrap enabled", true, true},
    {5, 4, "Expert mode", true, true},
    {5, 5, "Include comments with header", true, true},
    {5, 6, "Hotkeys enabled", false, true},
    {5, 7, "Display mail Subject instead of From", false, true},
    {5, 8, "Prompt for Cc: when sending mail", false, true},
    {5, 9, "Save copies of outgoing mail in outbox", false, true},
};
// clang-format on
const int pwflag_count = sizeof pwflag_table / sizeof pwflag_table[0];

namespace {

// Scans the table in order for the entry with this group and bit, returning the first match or
// nullptr; a bit with no entry is then treated as not inverted, so its stored bit is its sense.
const pwflag_def* find_flag(int group, int bit) {
  for (int i = 0; i < pwflag_count; ++i)
    if (pwflag_table[i].group == group && pwflag_table[i].bit == bit) return &pwflag_table[i];
  return nullptr;
}

// Accepts groups 1 to 8 (word group-1 of pw_flags) and bits 0 to 31, so the shifts below stay
// inside a 32-bit word.
bool valid(int group, int bit) { return group >= 1 && group <= 8 && bit >= 0 && bit <= 31; }

}  // namespace

// Gives the flag's meaning after inversion, and through raw (when not null) the bit as stored; an
// out-of-range group or bit reads as off with raw 0.
bool pwflag(const pwrec& rec, int group, int bit, int* raw) {
  if (!valid(group, bit)) {
    if (raw) *raw = 0;
    return false;
  }
  // For "User can change password" (group 1, bit 4, inverted), a stored bit of 0 makes the
  // function return true; that bit is why a zeroed record grants the permission.
  int stored = (rec.pw_flags[group - 1] >> bit) & 1;
  if (raw) *raw = stored;
  const pwflag_def* def = find_flag(group, bit);
  bool inverted = def && def->inverted;
  return inverted ? stored == 0 : stored == 1;
}

// Writes the stored bit, not the meaning: turning an inverted flag on clears its bit. For example,
// (2, 0) on clears bit 0 of pw_flags[1]. An out-of-range group or bit changes nothing.
void setpwflag(pwrec& rec, int group, int bit, bool on) {
  if (!valid(group, bit)) return;
  const pwflag_def* def = find_flag(group, bit);
  bool stored = (def && def->inverted) ? !on : on;
  // An unsigned one keeps the shift defined for bit 31, where a signed 1 << 31 would overflow.
  uint32_t mask = uint32_t{1} << bit;
  if (stored)
    rec.pw_flags[group - 1] |= mask;
  else
    rec.pw_flags[group - 1] &= ~mask;
}

// Exact, case-sensitive label match with strcmp; the first matching entry wins, nullptr when none
// matches.
const pwflag_def* find_pwflag(const char* label) {
  for (int i = 0; i < pwflag_count; ++i)
    if (strcmp(pwflag_table[i].label, label) == 0) return &pwflag_table[i];
  return nullptr;
}

// A label not in the table reads as off, whatever its bit holds.
bool pwflag(const pwrec& rec, const char* label) {
  const pwflag_def* def = find_pwflag(label);
  return def && pwflag(rec, def->group, def->bit);
}

// A label not in the table leaves the record unchanged.
void setpwflag(pwrec& rec, const char* label, bool on) {
  if (const pwflag_def* def = find_pwflag(label)) setpwflag(rec, def->group, def->bit, on);
}
