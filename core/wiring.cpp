#include "core/wiring.h"

#include "core/log.h"
#include "editor/headers.h"
#include "files/files_menu.h"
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

// The console keys this system knows so far: F7 switches the sysop's
// availability for a chat. Every other extended key is swallowed.
int console_key(int key) {
  if (key == key::f7) {
    set_sysop_available(!sysop_available());
    status_line();
  }
  return key >= 256 ? key : 0;
}

}  // namespace

void connect_modules() {
  set_unlock_failure_hook([] { report_error("unlock", "huh?"); });
  current_forum_hook = current_forum_values;
  current_article_hook = [] { return currentarticle; };
  login_install_hooks();
  sysop_key_handler = console_key;

  child_hooks.status_guard = [](bool lifted) { screen_status_guard(!lifted); };

  load_header_flags();
  install_user_commands();
  install_news_commands();
  install_posting_commands();
  install_files_section();
  disable_commands();
}
