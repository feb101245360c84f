// Test helper: add an account to a system's password file, as a copy of
// "default" when there is one, so that session scenarios can log in.
//
//   mkaccount <static file> <name> <password|-> <access> <privilege> [identity...]
//
// A password of "-" leaves the account without one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "platform/program_exit.h"
#include "users/password.h"
#include "users/pwfile.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: mkaccount static name password access privilege [identity...]\n");
    return 2;
  }
  try {
    read_static_file(argv[1]);
    derive_settings();
    std::string name = argv[2];
    pwrec_ptr base = getpw("default");
    pwrec rec = base ? *base : pwrec{};
    memset(rec.pw_name, 0, sizeof rec.pw_name);
    snprintf(rec.pw_name, sizeof rec.pw_name, "%s", name.c_str());
    std::string identity;
    for (int i = 6; i < argc; ++i) identity += (i > 6 ? " " : "") + std::string(argv[i]);
    if (identity.empty()) identity = name;
    memset(rec.pw_identity, 0, sizeof rec.pw_identity);
    snprintf(rec.pw_identity, sizeof rec.pw_identity, "%s", identity.c_str());
    rec.pw_access = static_cast<int8_t>(atoi(argv[4]));
    rec.pw_privilege = static_cast<uint8_t>(atoi(argv[5]));
    set_password(rec, strcmp(argv[3], "-") == 0 ? "" : argv[3]);
    int recno = newpw();
    rec.pw_recno = static_cast<int16_t>(recno);
    std::string key = name;
    if (recno <= 0 || addpw(key, recno) != 0 || !savepw(rec)) {
      fprintf(stderr, "mkaccount: cannot add %s\n", name.c_str());
      return 1;
    }
  } catch (const program_exit& e) {
    return e.code ? e.code : 1;
  }
  return 0;
}
