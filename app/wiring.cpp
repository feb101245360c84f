// The wiring table: every hook whose provider lives higher up than the code
// that calls it, one row per hook, and the only place that assigns them.
//
// A hook is a function pointer through which a lower layer reaches an
// operation that lives higher up (or that tests replace with a fake). It is
// never null: its default, where it is defined, is the real provider when
// that is below the hook's owner, and otherwise a function that says the
// operation is not available. A hook whose default is the real provider has
// no row here: only the tests set it, to a fake of their own. Adding a hook
// that reaches up: define it with a "not available" default beside the code
// that calls it, and add its row here.
#include "app/wiring.h"

#include "app/interpreter.h"
#include "base/call_state.h"
#include "base/log.h"
#include "editor/line_editor.h"
#include "editor/message_terminal.h"
#include "line/comm_driver.h"
#include "line/line_hooks.h"
#include "line/modem.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "sections/events.h"
#include "sections/files/files.h"
#include "sections/mail/mail.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"
#include "sections/news/post.h"
#include "sections/user_commands.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/sysop_keys.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/admin.h"
#include "users/login.h"

namespace {

std::optional<forum_values> current_forum_values() {
  if (!cur_forum) return std::nullopt;
  return forum_values{cur_forum->name, cur_forum->title, cur_forum->low, cur_forum->high};
}

long current_article() { return currentarticle; }

void report_unlock_failure() { report_error("unlock", "huh?"); }

// The console keys of the wait for a call that reach other modules.
void waiting_console_action(int key) {
  struct log_key {
    int key;
    const char* log;
  };
  static constexpr log_key logs[] = {{'E', "events"}, {'L', "callers"},  {'M', "mail"},
                                     {'N', "net"},    {'T', "transfer"}, {'U', "traffic"}};
  for (const log_key& l : logs) {
    if (l.key == key) {
      show_log(l.log, -1);
      return;
    }
  }
  switch (key) {
    case ' ': random_entry("cookies"); break;
    case '?': show_menu("console"); break;
    case 'C': run_system_hook("chrome"); break;
    case 'P': run_system_hook("poll"); break;
    case 'F':
      term_input("\nFinger? ");
      if (!input_line.text.empty()) finger(input_line.text);
      break;
    case 'V': version_command(command_line{}); break;
  }
}

void run_system_entry(const char* entry) { run_system_hook(entry); }
void edit_caller_account() { admincmd("*", caller_login(), ""); }
void sysop_shell() { run_system_hook("shell"); }

}  // namespace

void connect_modules() {
  // clang-format off
  // platform
  set_unlock_failure_hook(report_unlock_failure);
  set_notice_sink(notice_to_caller);
  // line
  sysop_key_handler                = sysop_key;
  line_hooks.events_due            = check_events;
  line_hooks.console_action        = waiting_console_action;
  line_hooks.system_hook           = run_system_entry;
  // term
  term_hooks.current_forum         = current_forum_values;
  term_hooks.current_article       = current_article;
  term_hooks.vote_waiting          = vote_waiting;
  term_hooks.time_left             = caller_time_left;
  term_hooks.protocol_letter       = caller_protocol;
  term_hooks.timecheck             = timecheck;
  sysop_key_hooks.edit_account     = edit_caller_account;
  sysop_key_hooks.shell            = sysop_shell;
  // users
  mail_alias_hook                  = is_mail_alias;
  // programs
  shell_seam.check_filename        = check_filename;
  shell_seam.dispatch              = dispatch;
  // editor
  editor_seam.receive_file         = receive_file;
  // clang-format on
}
