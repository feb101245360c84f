// Test helper: add an account to a system's password file, as a copy of
// "default" when there is one, so that session scenarios can log in.
//
//   mkaccount <static file> <name> <password|-> <access> <privilege> [setting...] [identity...]
//
// A password of "-" leaves the account without one. Settings are
// calls_today=N, minutes_today=N, last_login=now|0, shell=TEXT (underscores
// for blanks), kb_up=N, kb_down=N, protocol=LETTER, page_length=N, terminal=NAME and flag=LABEL:on|off (underscores
// for blanks in the label).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/settings.h"
#include "platform/program_exit.h"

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
    for (int i = 6; i < argc; ++i) {
      std::string arg = argv[i];
      size_t eq = arg.find('=');
      std::string key = eq == std::string::npos ? "" : arg.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
      for (char& c : value)
        if (c == '_' && key != "terminal") c = ' ';
      if (key == "calls_today") {
        rec.pw_calls_today = static_cast<uint8_t>(atoi(value.c_str()));
      } else if (key == "minutes_today") {
        rec.pw_minutes_today = static_cast<uint16_t>(atoi(value.c_str()));
      } else if (key == "last_login") {
        rec.pw_last_login = value == "now" ? static_cast<uint32_t>(time(nullptr)) : 0;
      } else if (key == "shell") {
        snprintf(rec.pw_shell, sizeof rec.pw_shell, "%s", value.c_str());
      } else if (key == "kb_up") {
        rec.pw_kb_up = static_cast<uint16_t>(atoi(value.c_str()));
      } else if (key == "kb_down") {
        rec.pw_kb_down = static_cast<uint16_t>(atoi(value.c_str()));
      } else if (key == "protocol") {
        rec.pw_protocol = value.empty() ? 0 : value[0];
      } else if (key == "page_length") {
        rec.pw_page_length = static_cast<uint8_t>(atoi(value.c_str()));
      } else if (key == "terminal") {
        snprintf(rec.pw_terminal, sizeof rec.pw_terminal, "%s", value.c_str());
      } else if (key == "flag") {
        size_t colon = value.rfind(':');
        setpwflag(rec, value.substr(0, colon).c_str(), value.substr(colon + 1) == "on");
      } else {
        identity += (identity.empty() ? "" : " ") + arg;
      }
    }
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
