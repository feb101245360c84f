// Callers and their profiles: the status command with its profile editor,
// the user list, finger and the expansion of a mail destination.
//
// The profile editor changes only the caller's own account, and only the
// fields the static keys "ch_level", "ch_rank" and "ch_name" and the
// account's own flags allow. A password is never shown, neither while it
// is typed nor afterwards.
#include <sys/stat.h>

#include "core/call.h"
#include "core/log.h"
#include "core/settings.h"
#include "platform/file_names.h"
#include "shell/extern.h"
#include "shell/user_commands.h"
#include "shell/user_util.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/password.h"
#include "users/pwfile.h"

using namespace user_cmd;

namespace {

// Bytes per entry of a mailbox.i index file.
constexpr size_t mail_entry_size = 36;

// Shown when the caller's access is below the static key of the field.
void refused() { term_printf("No authorizado. Quo Vadis?\n"); }

// Ask a question of the profile editor; the answer, empty for none.
std::string ask(const char* question) {
  // Empty answers leave the field unchanged in every change function.
  term_input("%s", question);
  return input_line.text;
}

void change_comment(pwrec& u) {
  // Example: with ch_rank 5 an account of access 4 is refused. Answers over 64 characters are
  // stored cut to 64, after a note.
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
  // Cut to 8 characters before the check, so the name checked is the one stored.
  answer = answer.substr(0, 8);
  // "none" is accepted in any case; any other name must be an extern of the "_editors" group.
  if (same_nocase(answer, "none") || extern_exists("_editors", answer))
    put_pw_text(u.pw_editor, answer, 8);
  else
    term_printf("\n%s is not currently available.\n", answer.c_str());
}

void change_level(pwrec& u) {
  if (u.pw_access < conf.ch_level) return refused();
  std::string answer = ask("...new Level? ");
  // Any text is stored, up to 6 characters, without further checks.
  if (!answer.empty()) put_pw_text(u.pw_fake_level, answer, 6);
}

void change_name(pwrec& u) {
  if (u.pw_access < conf.ch_name) return refused();
  // Kept printable: the identity goes into the callers log line, which is
  // not written at all when it holds anything else.
  std::string answer = printable(ask("...your Name? "));
  // At most 21 characters are kept.
  if (!answer.empty()) put_pw_text(u.pw_identity, answer, 21);
}

void change_password(pwrec& u) {
  terminal.echo_override = -1;  // nothing of a password reaches the screen or the capture file
  std::string answer = ask("...new Password? ");
  // An answer starting with '*' keeps the old password; only its first 8 characters are used.
  if (!answer.empty() && answer[0] != '*') set_password(u, answer.substr(0, 8));
}

void change_terminal(pwrec& u) {
  show_menu("terminals");
  std::string answer = ask("\n...new Terminal Type? ");
  // Stored only when set_terminal accepts the type.
  if (!answer.empty() && set_terminal(answer)) put_pw_text(u.pw_terminal, answer, 8);
}

long default_mailbox_letters(const std::string& name) {
  struct stat st{};
  if (stat((home_dir(name) + "/mailbox.i").c_str(), &st) != 0) return 0;
  // Example: a 360-byte index gives 10 letters; a trailing partial entry is not counted, and a
  // missing file gives 0.
  return static_cast<long>(st.st_size / mail_entry_size);
}

// The finger report of one account.
// self: the caller's own account, whose call in progress counts.
void finger_account(const pwrec& u, bool self) {
  std::string name = pw_text(u.pw_name);
  term_printf("    User: %s (%s)\n", name.c_str(), pw_text(u.pw_identity).c_str());
  // Phone and real name are shown only to callers of privilege 7 or more.
  if (call.privilege > 6) term_printf("   Phone: %s (%s)\n", pw_text(u.pw_phone).c_str(), pw_text(u.pw_realname).c_str());
  if (conf.comment.find("Level") != std::string::npos)
    term_printf("    Rank: %s <%d>\n", pw_text(u.pw_comment).c_str(), u.pw_access);
  // Example for self: 12 stored calls show as 13, and today's count is 1 when the last login was
  // not today, else pw_calls_today + 1.
  int calls = u.pw_calls + (self ? 1 : 0);
  term_printf("   Calls: %d", calls);
  if (self)
    term_printf(", today %d", is_today(u.pw_last_login) ? u.pw_calls_today + 1 : 1);
  else if (is_today(u.pw_last_login))
    term_printf(", today %d", u.pw_calls_today);
  term_printf("\n   Posts: %d\n", u.pw_posts);
  if (u.pw_kb_up || u.pw_kb_down) term_printf("     U/D: %dk uploaded %dk downloaded\n", u.pw_kb_up, u.pw_kb_down);
  // New messages are those counted since the account's pw_last_msg.
  term_printf(" Last on: %s (%ld new)\n", shown_time(0, u.pw_last_login).c_str(),
              system_data.message_counter - u.pw_last_msg);
  long letters = user_seam.mailbox_letters ? user_seam.mailbox_letters(name) : default_mailbox_letters(name);
  term_printf("    Mail: %ld", letters);
  // Letters beyond pw_last_mail count as new.
  if (letters > u.pw_last_mail)
    term_printf(" (%ld new)\n", letters - u.pw_last_mail);
  else
    term_printf("\n");
  std::string plan = home_dir(name) + "/plan";
  if (file_exists(plan)) {
    term_printf("\n");
    type_file(plan);
  }
}

}  // namespace

void profile_editor() {
  // u refers to the caller's record itself, so each change is in effect at once; only the leaving
  // answer saves it.
  while (call.cur_user && call.cur_user->pw_access >= 0) {
    pwrec& u = *call.cur_user;
    std::string menu = "\nchange Editor ";
    // A static key of 10 or more leaves the item out of the menu, yet its letter still reaches the
    // change function, which checks the access again.
    if (conf.ch_level < 10) menu += "Level ";
    // Shown only when conf.comment is set, named Rank when that setting mentions Level.
    if (!conf.comment.empty() && conf.ch_rank < 10) menu += contains_nocase(conf.comment, "Level") ? "Rank " : "Comment ";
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
        // Without the password flag, P is treated like any other leaving answer.
        [[fallthrough]];
      default:
        // Any answer that is not a menu letter saves the record, redraws the status line and ends
        // the editor.
        savepw(u);
        status_line();
        return;
    }
  }
}

void status_command() {
  show_text("status");
  profile_editor();
}

std::string userlist_line(const std::string& name, const std::string& identity, long last_login,
                          const std::string& comment) {
  char buf[160];
  // Fields are cut to 9, 22, 9 and 30 characters, so a line is at most 80 bytes and fits the
  // buffer.
  snprintf(buf, sizeof buf, "%-9.9s | %-22.22s | %-9.9s | %.30s\n", name.c_str(), identity.c_str(),
           shown_time(2, last_login).c_str(), comment.c_str());
  return buf;
}

void users_command() {
  initpw("rb");
  closepwfile();
  term_printf("\nUserlist @ %s, %d total\n\n", conf.node.c_str(), pw_highest_record());
  paged_listing listing(terminal.page_length);
  walkpw([&listing](pwrec& r) {
    std::string text =
        userlist_line(pw_text(r.pw_name), pw_text(r.pw_identity), static_cast<long>(r.pw_last_login), pw_text(r.pw_comment));
    // Returning 1 stops walkpw once the caller stops the listing.
    return listing.show(text) ? 0 : 1;
  });
}

void finger(const std::string& name) {
  term_printf("\n");
  if (name.empty()) {
    term_printf("finger: No user specified.\n");
    return;
  }
  std::vector<std::string> addresses =
      user_seam.expand_address ? user_seam.expand_address(name, 2) : std::vector<std::string>{name};
  bool first = true;
  for (const std::string& a : addresses) {
    // Addresses starting with '>', '|' or '=' are shown as redirections and not looked up.
    if (!a.empty() && (a[0] == '>' || a[0] == '|' || a[0] == '=')) {
      term_printf("Redirected To \"%s\"\n", a.c_str());
    } else if (a.find_first_of("@!") != std::string::npos) {
      term_printf("%s is a remote address\n", a.c_str());
    } else if (pwrec_ptr u = getpw(to_lower(a))) {
      // A blank line separates the reports of several accounts.
      if (!first) term_printf("\n");
      first = false;
      // The caller's own record: what this call changed is not saved yet.
      bool self = call.cur_user && pw_text(call.cur_user->pw_name) == pw_text(u->pw_name);
      finger_account(self ? *call.cur_user : *u, self);
    } else {
      // Neither a redirection, a remote address nor a known account.
      term_printf("%s can't be fingered\n", a.c_str());
    }
  }
}

// Trailing blanks are dropped before the name is used.
void finger_command() { finger(trim_right(input_line.rest)); }

void expand_command() {
  std::string name = trim_right(input_line.rest);
  if (name.empty()) {
    term_printf("\nexpand: No user specified.\n");
    return;
  }
  term_printf("\n");
  if (!user_seam.expand_address) {
    not_available("Mail addressing");
    return;
  }
  std::vector<std::string> addresses = user_seam.expand_address(name, 3);
  // Numbered from 01, one address per line.
  for (size_t i = 0; i < addresses.size(); ++i) term_printf("%02d - %s\n", static_cast<int>(i + 1), addresses[i].c_str());
}
