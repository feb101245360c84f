// Callers and their profiles: the status command (with the profile editor
// of users/profile.h), the user list, finger and the expansion of a mail
// destination.
#include <sys/stat.h>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_names.h"
#include "programs/extern.h"
#include "sections/user_commands.h"
#include "sections/user_util.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/profile.h"

using namespace user_cmd;

namespace {

// The finger report of one account.
// self: the caller's own account, whose call in progress counts.
void finger_account(const pwrec& u, bool self) {
  // Kept as plain text because the mailbox count and the home directory are looked up by it.
  std::string name = pw_text(u.pw_name);
  term_printf("    User: %s (%s)\n", name.c_str(), pw_text(u.pw_identity).c_str());
  // Phone and real name are shown only above privilege 6.
  if (call.privilege > 6)
    term_printf("   Phone: %s (%s)\n", pw_text(u.pw_phone).c_str(), pw_text(u.pw_realname).c_str());
  // The rank line appears only when the configured comment text contains "Level".
  if (conf.comment.find("Level") != std::string::npos)
    term_printf("    Rank: %s <%d>\n", pw_text(u.pw_comment).c_str(), u.pw_access);
  // The call in progress counts for self. For today's calls, a last login today gives
  // pw_calls_today plus one (2 shows "today 3"); otherwise it shows "today 1".
  int calls = u.pw_calls + (self ? 1 : 0);
  term_printf("   Calls: %d", calls);
  if (self)
    term_printf(", today %d", is_today(u.pw_last_login) ? u.pw_calls_today + 1 : 1);
  else if (is_today(u.pw_last_login))
    term_printf(", today %d", u.pw_calls_today);
  term_printf("\n   Posts: %d\n", u.pw_posts);
  if (u.pw_kb_up || u.pw_kb_down) term_printf("     U/D: %dk uploaded %dk downloaded\n", u.pw_kb_up, u.pw_kb_down);
  // New messages are the system counter less the account's last message: 500 and 480 show "20
  // new".
  term_printf(" Last on: %s (%ld new)\n", shown_time(0, u.pw_last_login).c_str(),
              system_data.message_counter - u.pw_last_msg);
  long letters = user_seam.mailbox_letters(name);
  term_printf("    Mail: %ld", letters);
  // "new" is shown only when the mailbox holds more letters than pw_last_mail.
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

void status_command(const command_line&) {
  show_text("status");
  profile_editor();
}

std::string userlist_line(const std::string& name, const std::string& identity, long last_login,
                          const std::string& comment) {
  // Each field is padded or cut to its width, and the comment is cut to 30, so a line is at most
  // 81 characters and fits the buffer.
  char buf[160];
  snprintf(buf, sizeof buf, "%-9.9s | %-22.22s | %-9.9s | %.30s\n", name.c_str(), identity.c_str(),
           shown_time(2, last_login).c_str(), comment.c_str());
  return buf;
}

void users_command(const command_line&) {
  initpw("rb");
  closepwfile();
  // The total is pw_highest_record, read before the walk, so it need not match the lines listed,
  // which skip the template.
  term_printf("\nUserlist @ %s, %d total\n\n", conf.node.c_str(), pw_highest_record());
  paged_listing listing(terminal.page_length);
  walkpw([&listing](pwrec& r) {
    // "default" is the template new accounts are copied from, not a caller.
    if (pw_text(r.pw_name) == "default") return 0;
    std::string text = userlist_line(pw_text(r.pw_name), pw_text(r.pw_identity), static_cast<long>(r.pw_last_login),
                                     pw_text(r.pw_comment));
    // Each shown or skipped record gives 0; once listing.show returns false the callback gives 1.
    return listing.show(text) ? 0 : 1;
  });
}

void finger(const std::string& name) {
  term_printf("\n");
  if (name.empty()) {
    term_printf("finger: No user specified.\n");
    return;
  }
  std::vector<std::string> addresses = user_seam.expand_address(name, 2);
  bool first = true;
  for (const std::string& a : addresses) {
    // Destinations beginning with '>', '|' or '=' are reported as redirections and are not looked
    // up. Those holding '@' or '!' are called remote, and the rest are looked up in lower case in
    // the password file.
    if (!a.empty() && (a[0] == '>' || a[0] == '|' || a[0] == '=')) {
      term_printf("Redirected To \"%s\"\n", a.c_str());
    } else if (a.find_first_of("@!") != std::string::npos) {
      term_printf("%s is a remote address\n", a.c_str());
    } else if (pwrec_ptr u = getpw(to_lower(a))) {
      // Blank lines go only between account reports, not before the first.
      if (!first) term_printf("\n");
      first = false;
      // The caller's own record: what this call changed is not saved yet.
      bool self = call.cur_user && pw_text(call.cur_user->pw_name) == pw_text(u->pw_name);
      finger_account(self ? *call.cur_user : *u, self);
    } else {
      term_printf("%s can't be fingered\n", a.c_str());
    }
  }
}

void finger_command(const command_line& line) { finger(trim_right(line.rest)); }

void expand_command(const command_line& line) {
  std::string name = trim_right(line.rest);
  if (name.empty()) {
    term_printf("\nexpand: No user specified.\n");
    return;
  }
  term_printf("\n");
  std::vector<std::string> addresses = user_seam.expand_address(name, 3);
  // Numbered from 01 in two digits, so the third address shows as "03 - ...".
  for (size_t i = 0; i < addresses.size(); ++i)
    term_printf("%02d - %s\n", static_cast<int>(i + 1), addresses[i].c_str());
}
