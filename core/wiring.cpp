#include "core/wiring.h"

#include "comm/comm_driver.h"
#include "comm/door_relay.h"
#include "comm/line_hooks.h"
#include "comm/modem.h"
#include "core/call.h"
#include "shell/events.h"
#include "shell/extern.h"
#include "term/line_input.h"
#include "term/sysop_keys.h"
#include "users/admin.h"
#include "term/text_files.h"
#include "core/log.h"
#include "editor/headers.h"
#include "news/article_store.h"
#include "news/forum.h"
#include "news/post.h"
#include "news/reader.h"
#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/file_share.h"
#include "shell/interpreter.h"
#include "shell/seams.h"
#include "shell/user_commands.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "users/login.h"

namespace {

std::optional<forum_values> current_forum_values() {
  if (!cur_forum) return std::nullopt;
  return forum_values{cur_forum->name, cur_forum->title, cur_forum->low, cur_forum->high};
}

// The console keys of the wait for a call that reach other modules.
void waiting_console_action(int key) {
  struct log_key {
    int key;
    const char* log;
  };
  static constexpr log_key logs[] = {{'E', "events"}, {'L', "callers"}, {'M', "mail"},
                                     {'N', "net"},    {'T', "transfer"}, {'U', "traffic"}};
  for (const log_key& l : logs) {
    if (l.key == key) {
      show_log(l.log, -1);
      return;
    }
  }
  switch (key) {
    case ' ':
      random_entry("cookies");
      break;
    case '?':
      show_menu("console");
      break;
    case 'C':
      run_system_hook("chrome");
      break;
    case 'P':
      run_system_hook("poll");
      break;
    case 'F':
      term_input("\nFinger? ");
      if (!input_line.text.empty()) finger(input_line.text);
      break;
    case 'V':
      version_command();
      break;
  }
}

void connect_line() {
  line_hooks.print = [](const std::string& text) { term_write(text); };
  line_hooks.end_call = [](const char* reason) { end_call(reason); };
  line_hooks.sysop_key = [](int key) { return sysop_key_handler(key); };
  line_hooks.clear_call_state = [] {
    call = call_state{};
    term_reset_call_state();
    reset_sysop_guard();
  };
  line_hooks.events_due = check_events;
  line_hooks.console_action = waiting_console_action;
  line_hooks.system_hook = [](const char* entry) { run_system_hook(entry); };
}

}  // namespace

void connect_modules() {
  connect_line();
  set_unlock_failure_hook([] { report_error("unlock", "huh?"); });
  current_forum_hook = current_forum_values;
  current_article_hook = [] { return currentarticle; };
  login_install_hooks();
  sysop_key_handler = sysop_key;
  sysop_key_hooks.edit_account = [] { admincmd("*", caller_login(), ""); };
  sysop_key_hooks.shell = [] { run_system_hook("shell"); };

  child_hooks.status_guard = [](bool lifted) { screen_status_guard(!lifted); };
  child_hooks.run_for_caller = door_run;
  child_hooks.line_fd = door_line_fd;
  child_hooks.before_child = door_before_child;
  child_hooks.after_child = door_after_child;
  child_hooks.hang_up = hang_up;
  child_hooks.reinit_line = tt_reinit;
  child_hooks.check_carrier = carrier_check;

  load_header_flags();
  install_user_commands();
  install_news_commands();
  install_posting_commands();
  disable_commands();
}
