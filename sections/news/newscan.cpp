// The new-message scan. The join list says which forums are followed; the
// forum walk goes through them in configuration order and the reader
// reads each one. The list is saved at the end, with every last-read
// number the reading moved.
#include "sections/news/newscan.h"

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "sections/news/join.h"
#include "sections/news/reader.h"
#include "term/term_io.h"
#include "term/text_files.h"

void new_message_scan(bool scan_style, const std::string& argument) {
  articles_read = 0;
  remembered_forum before = remember_forum();
  if (!load_join_list()) {
    show_text("nojoin");
    return;
  }
  if (!argument.empty()) {
    if (!find_forum(argument)) {
      term_printf("%s ?\n", argument.c_str());
      return;
    }
    select_forum(argument);
    if (!may_read(*cur_forum, "read")) return;
  } else {
    // Reading "no forum" does nothing, so the walk starts at the very
    // first forum of the configuration.
    cur_forum = nullptr;
    cur_head = forum_table.empty() ? nullptr : &forum_table.front();
  }
  for (;;) {
    bool go_on = scan_style ? scan_forum() : read_forum(true);
    if (!go_on || !forum_walk(scan_style)) break;
  }
  restore_forum(before);
  if (call.cur_user) call.cur_user->pw_last_newscan = to_disk_time(now());
  save_join_list();
  if (!scan_style) term_printf("\n- %d message%sread -\n", articles_read, articles_read == 1 ? " " : "s ");
  if (conf.cookie_ok < 10) {
    term_printf("\n");
    random_entry("cookies");
  }
}

void new_command(const command_line& line) { new_message_scan(false, line.word(1)); }
void scan_command(const command_line& line) { new_message_scan(true, line.word(1)); }
