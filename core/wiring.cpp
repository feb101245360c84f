// The wiring table: every hook of the program and its provider, one row
// per hook, and the only place that assigns them.
//
// A hook is a function pointer through which a lower layer reaches an
// operation that lives higher up (or that tests replace with a fake). It is
// never null: its default, where it is defined, is the real provider when
// that is below the hook's owner, and otherwise a function that says the
// operation is not available. Adding a hook: define it with such a default
// beside the code that calls it, and add its row here.
#include "core/wiring.h"

#include "comm/comm_driver.h"
#include "comm/modem.h"
#include "core/log.h"
#include "editor/line_editor.h"
#include "editor/message_terminal.h"
#include "files/files.h"
#include "mail/mail.h"
#include "news/article_store.h"
#include "news/forum.h"
#include "news/post.h"
#include "news/reader_actions.h"
#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "shell/interpreter.h"
#include "shell/seams.h"
#include "shell/user_commands.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/login.h"

namespace {

std::optional<forum_values> current_forum_values() {
  if (!cur_forum) return std::nullopt;
  return forum_values{cur_forum->name, cur_forum->title, cur_forum->low, cur_forum->high};
}

long current_article() { return currentarticle; }

void report_unlock_failure() { report_error("unlock", "huh?"); }

// The console keys this system knows so far: F7 switches the sysop's
// availability for a chat. Every other extended key is swallowed.
int console_key(int key) {
  if (key == key::f7) {
    set_sysop_available(!sysop_available());
    status_line();
  }
  return key >= 256 ? key : 0;
}

void post_in_current_forum() { post_article("", false); }

}  // namespace

void connect_modules() {
  // clang-format off
  // platform
  set_unlock_failure_hook(report_unlock_failure);
  set_notice_sink(notice_to_caller);
  // line
  sysop_key_handler                = console_key;
  // term
  current_forum_hook               = current_forum_values;
  current_article_hook             = current_article;
  vote_waiting_hook                = vote_waiting;
  time_left_hook                   = caller_time_left;
  protocol_letter_hook             = caller_protocol;
  timecheck_hook                   = timecheck;
  // users
  mail_alias_hook                  = is_mail_alias;
  // programs
  shell_seam.expand                = expanded;
  shell_seam.read_answer           = typed_answer;
  shell_seam.show_menu             = show_menu;
  shell_seam.check_filename        = check_filename;
  shell_seam.dispatch              = dispatch;
  shell_seam.status_line           = status_line;
  child_hooks.before_child         = line_before_child;
  child_hooks.after_child          = line_after_child;
  child_hooks.relays_children      = relays_children;
  child_hooks.run_for_caller       = run_for_caller;
  child_hooks.line_fd              = line_child_fd;
  child_hooks.hang_up              = hang_up;
  child_hooks.reinit_line          = tt_reinit;
  child_hooks.check_carrier        = check_carrier;
  child_hooks.status_guard         = lift_status_guard;
  // editor
  msg_term                         = terminal_message_io();
  editor_seam.receive_file         = receive_file;
  // sections
  posting_seam.send_letter         = send_letter;
  reader_action.post               = post_in_current_forum;
  reader_action.followup           = followup_article;
  reader_action.cancel             = cancel_article;
  reader_action.mail_reply         = mail_reply;
  reader_action.forward            = forward_article;
  reader_action.write_article      = write_article;
  reader_action.download           = download_file;
  user_seam.edit_text_file         = edit_text_file;
  user_seam.expand_address         = expand_addresses;
  user_seam.mailbox_letters        = mailbox_letters;
  user_seam.list_files             = list_files;
  user_seam.area_enter             = area_enter;
  // clang-format on
}
