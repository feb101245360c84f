// The join list, the join and unjoin dialogue, and the forum walk.
//
// The join file holds one line per joined forum, "name number": the forum
// name and the last article read there. Lines beginning with "!" or "#",
// lines without a number and lines naming forums that are not configured
// are passed over when the file is read, so a forum that has gone away is
// dropped at the next save. The file is written to a new file beside it
// and renamed over it, so a failed write never leaves half a list.
#include "sections/news/join.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "base/call_state.h"
#include "editor/work_file.h"
#include "platform/file_share.h"
#include "sections/news/article_store.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"

bool has_joinfile = false;

namespace {

// The call whose list is in the table. Without a join file the table keeps
// whatever the previous commands left in it; a new caller starts from 0
// everywhere, so nothing of an earlier call of this run shows through.
std::string list_owner;

void start_of_call_reset() {
  std::string owner;
  if (call.cur_user) owner = pw_text(call.cur_user->pw_name) + "@" + std::to_string(call.login_time);
  if (owner == list_owner) return;
  list_owner = owner;
  for_each_forum([](forum_head&, forum& f) { f.lastread = 0; });
}

forum* first_forum_named(const std::string& name) {
  for (auto& head : forum_table)
    for (auto& f : head.forums)
      if (strcasecmp(f.name.c_str(), name.c_str()) == 0) return &f;
  return nullptr;
}

// One line of the join file: the name up to the first blank or tab, then
// the number after the blanks and tabs that follow.
void read_join_line(std::string line) {
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.erase(end);
  if (line.empty() || line[0] == '!' || line[0] == '#') return;
  size_t name_end = line.find_first_of(" \t");
  if (name_end == std::string::npos || name_end == 0) return;
  size_t number_at = line.find_first_not_of(" \t", name_end);
  if (number_at == std::string::npos) return;
  forum* f = first_forum_named(line.substr(0, name_end));
  if (!f) return;
  f->lastread = strtol(line.c_str() + number_at, nullptr, 10);
}

const pwrec& caller_record() {
  static const pwrec nobody{};
  return call.cur_user ? *call.cur_user : nobody;
}

}  // namespace

std::string joinfile_path() {
  std::string home = caller_home();
  return home.empty() ? "" : home + "/join";
}

bool load_join_list() {
  start_of_call_reset();
  std::string path = joinfile_path();
  file_ptr f(path.empty() ? nullptr : fopen(path.c_str(), "r"));
  has_joinfile = f != nullptr;
  if (!f) return false;
  for_each_forum([](forum_head&, forum& fm) { fm.lastread = -1; });
  char buf[512];
  std::string line;
  while (fgets(buf, sizeof buf, f.get())) {
    line += buf;
    if (line.back() != '\n' && !feof(f.get())) continue;  // a line longer than the buffer
    read_join_line(line);
    line.clear();
  }
  return true;
}

bool save_join_list() {
  std::string path = joinfile_path();
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(path.substr(0, path.rfind('/')), error);
  if (error) return false;
  std::string temp = path + "." + std::to_string(getpid());
  bool ok = false;
  {
    file_ptr f(fopen(temp.c_str(), "w"));
    if (!f) return false;
    ok = true;
    for_each_forum([&](forum_head&, forum& fm) {
      if (fm.lastread >= 0 && fprintf(f.get(), "%s %ld\n", fm.name.c_str(), fm.lastread) < 0) ok = false;
    });
    if (fflush(f.get()) != 0) ok = false;
  }
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

long clamp_lastread(forum& f) {
  long n = f.lastread;
  if (n < f.low || n > f.high) {
    // An empty forum has low 0: its callers have read "up to 0", and a
    // joined forum stays joined while it is empty.
    n = f.low > 0 ? f.low - 1 : 0;
    if (f.lastread >= 0) f.lastread = n;
  }
  return n;
}

bool may_read(const forum& f, const char* verb) { return forum_access(f, caller_record(), verb); }

remembered_forum remember_forum() { return {cur_head, cur_forum}; }

void restore_forum(const remembered_forum& r) {
  if (r.f) {
    reenter_forum(*r.head, *r.f);
  } else {
    cur_forum = nullptr;
    cur_head = r.head;
  }
}

// --- the join command ---

void list_joined() {
  remembered_forum before = remember_forum();
  term_printf("\nCurrently JOINED to newsgroups:\n\n");
  bool stopped = false;
  for (auto& head : forum_table) {
    for (auto& f : head.forums) {
      if (stopped) break;
      if (f.lastread < 0) continue;
      if (!open_forum(head, f)) {
        terminal.paging_active = 1;
        int key = term_printf("Can't access -- %s\n", f.name.c_str());
        stopped = output_interrupted(key);
        continue;
      }
      char count[32];
      snprintf(count, sizeof count, "(%ld new)", new_article_count(clamp_lastread(f)));
      terminal.paging_active = 1;
      int key = term_printf("%12s    %s\n", count, f.name.c_str());
      stopped = output_interrupted(key);
    }
  }
  restore_forum(before);
}

void prejoin() {
  remembered_forum before = remember_forum();
  for (auto& head : forum_table) {
    for (auto& f : head.forums) {
      if (!f.has(forum_new)) {
        f.lastread = -1;
        continue;
      }
      if (!open_forum(head, f)) {
        term_printf("%s: Can't access this newsgroup", f.name.c_str());
        continue;
      }
      // A forum the caller has not read in this call has 0 here, which the
      // clamp turns into "everything present is new".
      if (f.lastread < 0) f.lastread = 0;
      clamp_lastread(f);
    }
  }
  restore_forum(before);
}

void toggle_forum(std::string name) {
  if (name.empty()) {
    term_input("\nNewsgroup or board name : ");
    if (input_line.last_word < 0) return;
    name = input_line.words[0];
  }
  if (!find_forum(name)) {
    term_printf("\n%s ?\nType FORUMS for list.\n", name.c_str());
    return;
  }
  select_forum(name);
  if (cur_forum->lastread >= 0) {
    if (ask_yes("\nCurrently joined. UNJOIN %s ? ", name.c_str())) cur_forum->lastread = -1;
  } else {
    cur_forum->lastread = 0;
    term_printf("\nJOINED to %s\n", name.c_str());
  }
}

void join_dialogue() {
  show_menu("join");
  for (;;) {
    term_input("\nJoin command ADD DELETE FORUMS LIST QUIT? ");
    char c = input_line.first;
    std::string rest = input_line.rest;
    if (c == 0 || c == 'Q') return;
    switch (c) {
      case '?':
      case 'H': show_topic("help", "", "join"); break;
      case 'A':
      case 'D': {
        // "add alt.bbs" names the forum after the command word.
        toggle_forum(split_line(rest).word(0));
        break;
      }
      case 'F':
      case '*':  // as at the command prompt
        show_topic("help", "", "forums");
        break;
      case 'L': list_joined(); break;
      default: break;
    }
  }
}

void join_command(const command_line& line) {
  std::string argument = line.word(1);
  if (!load_join_list()) {
    show_menu("prejoin");
    if (!ask_yes("Configure your NEW scan? ")) return;
    prejoin();
    list_joined();
    join_dialogue();
    save_join_list();
    return;
  }
  if (strcasecmp(argument.c_str(), "LIST") == 0) {
    list_joined();
    return;
  }
  if (strcasecmp(argument.c_str(), "HELP") == 0) {
    show_topic("help", "", "join");
    return;
  }
  if (!argument.empty())
    toggle_forum(argument);
  else
    join_dialogue();
  save_join_list();
}

// --- the forum walk ---

bool forum_walk(bool scan_style) {
  if (forum_table.empty()) return false;
  size_t h = cur_head ? static_cast<size_t>(cur_head - forum_table.data()) : 0;
  size_t i = 0;  // the index of the next forum to look at in head h
  if (cur_forum && cur_head) i = static_cast<size_t>(cur_forum - cur_head->forums.data()) + 1;
  for (; h < forum_table.size(); ++h, i = 0) {
    forum_head& head = forum_table[h];
    for (; i < head.forums.size(); ++i) {
      forum& f = head.forums[i];
      if (!may_read(f, nullptr)) continue;
      if (has_joinfile ? f.lastread < 0 : !f.has(forum_new)) continue;
      if (!open_forum(head, f)) continue;
      if (f.high == 0) {
        if (scan_style)
          term_printf("-- No messages on %s, skipping..\n", f.name.c_str());
        else
          term_printf("(no messages) Skipping %s..\n", f.name.c_str());
        continue;
      }
      return true;
    }
  }
  cur_forum = nullptr;
  cur_head = forum_table.empty() ? nullptr : &forum_table.back();
  return false;
}
