// pwkeep password: give an account a password, or take it away, from the
// shell. This is how a sysop gets into a system whose "system" account is
// locked (the sample's is), and how scripts set passwords.
//
//   pwkeep password NAME          asks twice without echo (one line from a
//                                 pipe), or takes KOBBLE_PASSWORD
//   pwkeep password NAME clear    the account needs no password any more
//
// The password is stored as the login checks it: hashed, every character
// counting (up to 64) with its case. A locked account is unlocked by a new
// password.
#include <strings.h>

#include <cstdio>

#include "accounts/password.h"
#include "base/settings.h"
#include "tools/pwkeep/pwkeep.h"

namespace {
constexpr const char* password_variable = "KOBBLE_PASSWORD";
}  // namespace

void cmd_password(const args& a) {
  if (a.empty() || a.size() > 2 || (a.size() == 2 && strcasecmp(a[1].c_str(), "clear") != 0))
    fail(1, "usage: pwkeep password NAME [clear]\n");
  pwrec_ptr rec = getpw(a[0]);
  if (!rec) fail(1, "pwkeep: %s: no such account; nothing was changed\n", a[0].c_str());
  std::string name = pw_text(rec->pw_name);
  std::string password = a.size() == 2 ? "" : new_password(name, password_variable);
  if (!set_password(*rec, password)) fail(1, "pwkeep: the password could not be hashed; nothing was changed\n");
  if (!savepw(*rec)) fail_system(3, conf.paths.password);
  if (password.empty())
    printf("pwkeep: \"%s\" needs no password now\n", name.c_str());
  else
    printf("pwkeep: password of \"%s\" set (up to 64 characters count, with their case)\n", name.c_str());
}
