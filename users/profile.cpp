// The caller's own account and files: the profile editor of the status
// and prefs commands, and the file a caller names for a command.
//
// The profile editor changes only the caller's own account, and only the
// fields the static keys "ch_level", "ch_rank" and "ch_name" and the
// account's own flags allow. A password is never shown, neither while it
// is typed nor afterwards.
#include "users/profile.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

namespace {

void refused() { term_printf("No authorizado. Quo Vadis?\n"); }

// Ask a question of the profile editor; the answer, empty for none.
std::string ask(const char* question) {
  term_input("%s", question);
  return input_line.text;
}

void change_comment(pwrec& u) {
  if (u.pw_access < conf.ch_rank) return refused();
  std::string answer = ask("...replacement? ");
  if (answer.empty()) return;
  if (answer.size() > 64) term_printf("Note: TRUNCATED\n");
  put_pw_text(u.pw_comment, answer, 64);
}

void change_editor(pwrec& u) {
  show_menu("editors");
  std::string answer = ask("...preferred Editor? ");
  if (answer.empty()) return;
  answer = answer.substr(0, 8);
  if (same_nocase(answer, "none") || extern_exists("_editors", answer))
    put_pw_text(u.pw_editor, answer, 8);
  else
    term_printf("\n%s is not currently available.\n", answer.c_str());
}

void change_level(pwrec& u) {
  if (u.pw_access < conf.ch_level) return refused();
  std::string answer = ask("...new Level? ");
  if (!answer.empty()) put_pw_text(u.pw_fake_level, answer, 6);
}

void change_name(pwrec& u) {
  if (u.pw_access < conf.ch_name) return refused();
  // Kept printable: the identity goes into the callers log line, which is
  // not written at all when it holds anything else.
  std::string answer = printable(ask("...your Name? "));
  if (!answer.empty()) put_pw_text(u.pw_identity, answer, 21);
}

void change_password(pwrec& u) {
  terminal.echo_override = -1;  // nothing of a password reaches the screen or the capture file
  std::string answer = trim_right(ask("...new Password? "));
  if (answer.empty() || answer[0] == '*') return;
  if (answer.size() > password_max) {
    term_printf("A password has at most 64 characters; it was not changed.\n");
    return;
  }
  set_password(u, answer);
}

void change_terminal(pwrec& u) {
  show_menu("terminals");
  std::string answer = ask("\n...new Terminal Type? ");
  if (!answer.empty() && set_terminal(answer)) put_pw_text(u.pw_terminal, answer, 8);
}

}  // namespace

// Make the directory and every missing parent; false (reported) when it
// cannot be made.
bool make_home(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec) return true;
  errno = ec.value();
  report_error("mkdir", dir.c_str());
  return false;
}

void profile_editor() {
  while (call.cur_user && call.cur_user->pw_access >= 0) {
    pwrec& u = *call.cur_user;
    std::string menu = "\nchange Editor ";
    if (conf.ch_level < 10) menu += "Level ";
    if (!conf.comment.empty() && conf.ch_rank < 10)
      menu += contains_nocase(conf.comment, "Level") ? "Rank " : "Comment ";
    if (conf.ch_name < 10) menu += "Name ";
    bool may_change_password = pwflag(u, "User can change password");
    if (may_change_password) menu += "Password ";
    menu += "Terminal? ";
    term_input("%s", menu.c_str());
    switch (input_line.first) {
      case '?': show_text("status"); break;
      case 'C':
      case 'R': change_comment(u); break;
      case 'E': change_editor(u); break;
      case 'L': change_level(u); break;
      case 'N': change_name(u); break;
      case 'T': change_terminal(u); break;
      case 'P':
        if (may_change_password) {
          change_password(u);
          break;
        }
        [[fallthrough]];
      default:
        save_cur_user();
        status_line();
        return;
    }
  }
}

std::string resolve_user_file(const std::string& typed) {
  std::string name = trim_right(typed);
  if (name.find_first_of(" \t") != std::string::npos) {
    term_printf("Single files only.\n");
    return "";
  }
  if (name.empty()) return "";
  for (char& c : name)
    if (c == '\\') c = '/';
  if (call.sysop_mode) {
    bool absolute = name[0] == '/' ||
                    (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0])));
    if (absolute) return name;
    char buf[4096];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "";
    return cwd.size() <= 1 ? cwd + name : cwd + "/" + name;
  }
  if (!call.cur_user || !shell_seam.check_filename(name)) return "";
  std::string home = home_dir(caller_login());
  if (!make_home(home)) return "";
  return home + "/" + name;
}
