// The defaults behind shell/seams.h: small stand-ins that do the job
// plainly until the owning modules point the seams at their own functions.
#include "shell/seams.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/call.h"
#include "core/settings.h"
#include "term/term_io.h"

namespace {

std::string argument;

std::string field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

// The escapes an extern command line uses most; the terminal's expander
// replaces this one.
std::string plain_expand(const std::string& templ) {
  std::string out;
  const pwrec* u = call.cur_user.get();
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '^') continue;
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i == templ.size()) break;
    switch (templ[i]) {
      case 'i': out += argument; break;
      case '%': out += '%'; break;
      case '^': out += '^'; break;
      case '|': out += '\n'; break;
      case 'n': out += conf.node; break;
      case 'u': out += conf.uucpname; break;
      case 'd': out += std::to_string(conf.device); break;
      case 'A': if (u) out += field(u->pw_name, sizeof u->pw_name); break;
      case 'W': if (u) out += field(u->pw_identity, sizeof u->pw_identity); break;
      case 'F': if (u) out += field(u->pw_realname, sizeof u->pw_realname); break;
      case 'G': if (u) out += field(u->pw_group, sizeof u->pw_group); break;
      case 'a': if (u) out += std::to_string(u->pw_access); break;
      case 'U': if (u) out += std::to_string(u->pw_recno); break;
      case 'v': if (u) out += std::to_string(u->pw_vote_index); break;
      default: break;
    }
  }
  return out;
}

std::string plain_read_answer() {
  char buf[128];
  if (!fgets(buf, sizeof buf, stdin)) return "";
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void plain_show_menu(const std::string& name) {
  std::ifstream in(conf.paths.menus + "/" + name);
  std::string line;
  while (std::getline(in, line)) term_printf("%s\n", line.c_str());
}

bool is_device(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return S_ISCHR(st.st_mode);
  return stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The files section's rule: no paths outside sysop status, a small set of
// characters, no devices.
bool plain_check_filename(const std::string& name) {
  bool sysop = call.sysop_mode;
  if (!sysop && (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)) {
    term_printf("Illegal filename.\n");
    return false;
  }
  const char* extra = sysop ? " *_-./\\@:" : " *_-./\\";
  for (unsigned char c : name) {
    if (!isalnum(c) && !strchr(extra, c)) {
      term_printf("Illegal character in filename.\n");
      return false;
    }
  }
  if (!sysop && !name.empty() && is_device(name)) {
    term_printf("That is a device.\n");
    return false;
  }
  return true;
}

void plain_dispatch(const std::string&) {}
void plain_status_line() {}

}  // namespace

void set_argument_text(const std::string& text) { argument = text; }
const std::string& argument_text() { return argument; }

shell_seams shell_seam = {plain_expand,  plain_read_answer, plain_show_menu,
                          plain_check_filename, plain_dispatch, plain_status_line};
child_line_hooks child_hooks;
