// The news reader: the read and browse commands, reading one forum in read
// style or scan style, the reader's command interpreter, showing an
// article, listing by header and searching.
//
// A key typed at the more question while an article or a listing is shown
// is not lost: the digits and the letters of the reader's moving commands
// become the next command (N there goes straight to the next article; a
// digit starts the next command line). So while the reader shows anything,
// it asks the more question itself and keeps the key.
#include "sections/news/reader.h"

#include <cctype>
#include <cstring>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "editor/work_file.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "sections/news/article_store.h"
#include "sections/news/join.h"
#include "sections/files/files.h"
#include "sections/mail/mail.h"
#include "sections/news/post.h"
#include "sections/news/reader_actions.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"

// Articles shown by the current read, browse or scan command, counted
// wherever an article is shown.
int articles_read = 0;
// The reader's search, kept from one command to the next in a call.
std::string search_text;
long search_match = 0;  // where the last search matched

namespace {

const bool search_text_resets = per_call_state(search_text);
const bool search_match_resets = per_call_state(search_match);

// The last key typed at the more question while the reader showed
// something; 0 when none.
int last_more_key = 0;

void not_available() { term_printf("\nThat command is not available yet.\n"); }
void no_text(const std::string&) { not_available(); }

// --- paging while the reader shows an article or a listing ---

// The message display and the store's listing ask the more question
// through msg_term; for as long as this lives its key is kept for the
// reader.
struct reader_paging {
  int* saved_key_out = more_key_out;
  reader_paging() {
    last_more_key = 0;
    more_key_out = &last_more_key;
  }
  ~reader_paging() { more_key_out = saved_key_out; }
  reader_paging(const reader_paging&) = delete;
  reader_paging& operator=(const reader_paging&) = delete;
};

// --- small helpers ---

reader_outcome outcome(reader_result r) { return reader_outcome{r, 0}; }
const reader_outcome stay{};

bool word_begins(const std::string& word, const char* prefix) {
  return to_upper(word).compare(0, strlen(prefix), prefix) == 0;
}

// --- the commands of the reader ---

reader_outcome next_article(const command_line&) {
  if (currentarticle >= cur_forum->high) return outcome(reader_result::end_of_forum);
  long n = current_store->step(currentarticle + 1, +1);
  if (n == 0) return outcome(reader_result::end_of_forum);
  currentarticle = n;
  return show_article(n);
}

reader_outcome previous_article(const command_line&) {
  long n = cur_forum->low < currentarticle ? current_store->step(currentarticle - 1, -1) : 0;
  if (n == 0) {
    term_printf("At start.\n");
    return stay;
  }
  currentarticle = n;
  return show_article(n);
}

reader_outcome again(const command_line&) { return show_article(currentarticle); }

reader_outcome all_headers(const command_line&) {
  displaymode = 1;
  return show_article(currentarticle);
}

reader_outcome rotated(const command_line&) {
  displaymode = 2;
  return show_article(currentarticle);
}

// "L [first [last]] [header]": the header's value for each article,
// from the one after the current article to the last by default.
reader_outcome list_by_header(const command_line& line) {
  const std::string text = line.rest;
  long first = currentarticle + 1, last = cur_forum->high;
  const char* p = text.c_str();
  auto number_here = [&p] {
    const char* q = p;
    if (*q == '-' || *q == '+') ++q;
    return isdigit(static_cast<unsigned char>(*q)) != 0;
  };
  auto take_number = [&p] {
    long n = magnitude(read_number(p, LONG_MIN, LONG_MAX, &p));
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    return n;
  };
  if (number_here()) {
    first = take_number();
    if (number_here()) last = take_number();
  }
  std::string name = p;
  name = name.substr(0, name.find(':'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) name = "Subject";

  if (first < cur_forum->low) first = cur_forum->low;
  if (last > cur_forum->high) last = cur_forum->high;
  if (cur_forum->low > last) return stay;
  if (cur_forum->high < first) {
    term_printf("\nEnd of messages.\nType \"LIST %d\" to list everything.\n", static_cast<int>(cur_forum->low));
    return stay;
  }
  if (find_header(name) == h_none) {
    term_printf("Use a valid header item, such as LIST SUBJECT etc.\n");
    return stay;
  }
  term_printf("\n");
  {
    reader_paging paging;
    current_store->list(name, first, last);
  }
  if (isdigit(last_more_key)) return reader_outcome{reader_result::key, static_cast<char>(last_more_key)};
  return stay;
}

reader_outcome search(const command_line& line) {
  long n = search_articles(line.rest);
  if (n == 0) return stay;
  currentarticle = n;
  return show_article(n);
}

reader_outcome catch_up_or_cancel(const command_line& line) {
  if (word_begins(line.word(0), "CAN")) {
    if (prepare_current_article()) reader_action.cancel();
    return outcome(cur_forum->high == 0 ? reader_result::leave_forum : reader_result::stay);
  }
  if (!ask_yes("Catch up ALL MESSAGES on %s? ", cur_forum->name.c_str())) return stay;
  currentarticle = cur_forum->high;
  if (has_joinfile && cur_forum->lastread >= 0) cur_forum->lastread = cur_forum->high;
  return outcome(reader_result::leave_forum);
}

reader_outcome unsubscribe(const command_line&) {
  if (!ask_yes("Unsubscribe to %s? ", cur_forum->name.c_str())) return stay;
  cur_forum->lastread = -1;
  return outcome(reader_result::leave_forum);
}

reader_outcome forward_or_followup(const command_line& line) {
  std::string argument = line.rest;
  if (word_begins(line.word(0), "FOR")) {
    if (prepare_current_article()) reader_action.forward(argument);
  } else {
    reader_action.followup(argument);
  }
  return stay;
}

reader_outcome reply_by_mail(const command_line& line) {
  std::string destination = line.rest;
  if (!prepare_current_article()) return stay;
  if (destination.empty()) destination = remembered.reply_to;
  if (destination.empty()) destination = remembered.from;
  reader_action.mail_reply(destination);
  return stay;
}

reader_outcome write_to_file(const command_line& line) {
  std::string argument = line.rest;
  if (prepare_current_article()) reader_action.write_article(argument);
  return stay;
}

reader_outcome download(const command_line&) {
  if (!prepare_current_article()) return stay;
  char protocol = call.protocol ? call.protocol : 'X';
  if (!ask_yes("Download #%ld via %c protocol? ", currentarticle, protocol)) return stay;
  term_printf("\n");
  reader_action.download(current_source.path);
  return stay;
}

reader_outcome post(const command_line&) {
  reader_action.post();
  return stay;
}

reader_outcome quit(const command_line&) { return outcome(reader_result::quit); }

reader_outcome no_plus(const command_line&) {
  term_printf("No +!\n");
  return outcome(reader_result::leave_forum);
}

reader_outcome ranges(const command_line&) {
  expand_text("%N: ranges %[-%], Next/%+%|");
  return stay;
}

reader_outcome menu(const command_line&) {
  show_menu("scan");
  return stay;
}

// "!command": the shell command of the command interpreter (sysop only).
reader_outcome shell_escape(const command_line& line) {
  std::string text = line.text.substr(line.text.find('!') + 1);
  size_t start = text.find_first_not_of(" \t");
  shell_command(start == std::string::npos ? "" : text.substr(start));
  return stay;
}

reader_outcome nothing(const command_line&) { return stay; }

struct reader_command {
  const char* keys;  // first characters that select the row; "\n" is the empty line
  reader_outcome (*run)(const command_line&);
};

// clang-format off
constexpr reader_command reader_commands[] = {
    {"\nN", next_article},
    {"-B",  previous_article},
    {"A",   again},
    {"V",   all_headers},
    {"X",   rotated},
    {"=L",  list_by_header},
    {"S/",  search},
    {"C",   catch_up_or_cancel},
    {"U",   unsubscribe},
    {"F",   forward_or_followup},
    {"M",   reply_by_mail},
    {"W",   write_to_file},
    {"D",   download},
    {"P",   post},
    {"Q",   quit},
    {"+",   no_plus},
    {"#",   ranges},
    {"?H",  menu},
    {"!",   shell_escape},
    {"K",   nothing},
    {" ;",  nothing},
};
// clang-format on

// What a key typed at the more question does next, in either style: a
// digit starts the next command line, anything else is the next command.
bool is_digit_key(char key) { return key >= '0' && key <= '9'; }

}  // namespace

reader_actions unavailable_reader_actions() {
  return reader_actions{not_available, no_text, not_available, no_text, no_text, no_text, no_text};
}

namespace {
void post_in_current_forum() { post_article("", false); }
}  // namespace

// The real operations; tests point rows at fakes.
reader_actions reader_action{post_in_current_forum, followup_article, cancel_article, mail_reply,
                             forward_article,       write_article,    download_file};

void enter_forum() {
  clear_headers();
  forget_remembered();
  search_match = 0;
  current_article_file.clear();
  displaymode = 0;
  currentarticle = clamp_lastread(*cur_forum);
}

reader_outcome show_article(long n) {
  ++articles_read;
  if (cur_forum->lastread >= 0 && n > cur_forum->lastread) cur_forum->lastread = n;
  if (terminal.ansi_mode) clear_screen();
  term_printf("\nPost: %ld of %ld\n", n, cur_forum->high);
  int shown;
  {
    reader_paging paging;
    if (cur_forum->type == forum_nntp && call.cur_user) {
      // A network store copies the article into the caller's work file,
      // from which answers and downloads are then made.
      std::string work = caller_home() + "/_message";
      shown = current_store->fetch(n, &work);
    } else {
      shown = current_store->fetch(n, nullptr);
    }
  }
  if (shown == 0) term_printf("Article %ld is not available.\n", n);
  if (last_more_key != 0 && strchr("0123456789ABLNVX-=", last_more_key))
    return reader_outcome{reader_result::key, static_cast<char>(last_more_key)};
  return stay;
}

long search_articles(const std::string& argument) {
  long start;
  if (!search_text.empty() && argument.empty()) {
    start = search_match + 1;
  } else {
    std::string text = argument;
    if (text.empty()) {
      term_input("Search for: ");
      text = input_line.text;
      if (text.empty()) return 0;
      term_printf("\n");
    }
    search_text = to_upper(text);
    start = cur_forum->low;
  }
  if (start < cur_forum->low) start = cur_forum->low;
  term_printf("Searching for: %s\n", search_text.c_str());
  // Gaps are stepped over (a newsgroup's numbers can be far apart); the
  // article the caller is on stays where it is until a match is found.
  const long on = currentarticle;
  for (long n = start; n > 0 && n <= cur_forum->high; ++n) {
    n = current_store->step(n, +1);
    currentarticle = on;
    if (n == 0 || n > cur_forum->high) break;
    current_store->header(n);
    if (search_headers(search_text)) {
      search_match = n;
      return n;
    }
  }
  term_printf("Not found.\n");
  search_text.clear();
  return 0;
}

reader_outcome reader_dispatch(const std::string& text) {
  const command_line line = split_line(text);
  if (line.number != 0) {
    long n = line.number;
    if (n < cur_forum->low || n > cur_forum->high) {
      term_printf("Message out of range.\n");
      return stay;
    }
    currentarticle = n;
    return show_article(n);
  }
  char key = line.text.empty() ? '\n' : line.first;
  for (const reader_command& c : reader_commands)
    if (strchr(c.keys, key)) return c.run(line);
  term_printf("Type ? for menu\n");
  return stay;
}

bool read_forum(bool newscan) {
  if (!cur_forum) return true;
  enter_forum();
  term_printf("\n");
  expand_text(conf.boardname);
  term_printf("\n");
  forum& f = *cur_forum;
  // Articles present, not numbers: a cancelled one in between is no news.
  long fresh = new_article_count(currentarticle);
  if (fresh > 0) {
    term_printf("\n(%ld new %s / begin reading at %ld)\n", fresh, fresh == 1 ? "message" : "messages",
                currentarticle + 1);
  } else if (newscan && f.has(forum_fast)) {
    term_printf("(no new messages) Skipping %s..\n", f.name.c_str());
    return true;
  } else {
    term_printf("\n(No new messages / highest is %ld)\n", f.high);
  }
  for (;;) {
    term_printf("\n");
    term_hooks.timecheck();
    bool at_end = currentarticle == cur_forum->high;
    if (newscan)
      expand_text(at_end ? conf.newscan_end : conf.newscan);
    else
      expand_text(at_end ? conf.scan_end : conf.scan);
    term_input();
    std::string line = input_line.text;
    char first = input_line.first;
    if (first == 'N' || first == '+') return true;
    if (line.empty() && newscan && at_end) return true;
    if (first == 'Y') line[0] = 'P';  // yes to "Post here?"
    for (bool again = true; again;) {
      again = false;
      reader_outcome o = reader_dispatch(line);
      switch (o.result) {
        case reader_result::quit: return false;
        case reader_result::leave_forum: return true;
        case reader_result::end_of_forum:
          term_printf("- End messages -\n");
          if (newscan) return true;
          break;
        case reader_result::stay: break;
        case reader_result::key:
          if (is_digit_key(o.key)) {
            terminal.carry_over = std::string(1, o.key);
          } else {
            line = std::string(1, o.key);
            again = true;
          }
          break;
      }
    }
  }
}

namespace {

// The "End of article" prompt of scan style, after the command that led
// there; true to go on with the next forum (whatever ended this one).
bool article_prompt(reader_outcome o) {
  char pending = 0;
  for (;;) {
    switch (o.result) {
      case reader_result::quit:
      case reader_result::leave_forum:
      case reader_result::end_of_forum: return true;
      case reader_result::key:
        if (!is_digit_key(o.key)) {
          o = reader_dispatch(std::string(1, o.key));
          continue;
        }
        pending = o.key;
        break;
      case reader_result::stay: break;
    }
    term_hooks.timecheck();
    expand_text(currentarticle != cur_forum->high ? "^End of article %= (of %]) What next?^ "
                                                  : "^(DONE) End of article %=, What next?^ ");
    int key = pending ? pending : read_key();
    pending = 0;
    if (key >= '0' && key <= '9') {
      terminal.carry_over = std::string(1, static_cast<char>(key));
      term_input();
      o = reader_dispatch(input_line.text);
      continue;
    }
    term_printf("\n");
    key = toupper(key);
    std::string line;
    if (key == '\r' || key == '\n' || key == ' ') {
      line = "N";
    } else if (key == ':') {
      term_input(": ");
      line = input_line.text;
    } else if (key == '?' || key == 'H') {
      show_menu("browse");
      o = stay;
      continue;
    } else {
      line = std::string(1, static_cast<char>(key));
    }
    o = reader_dispatch(line);
  }
}

}  // namespace

bool scan_forum() {
  if (!cur_forum) {
    term_printf("\n");
    return true;
  }
  bool by_goto = false;
  long read_before = cur_forum->lastread;
  enter_forum();
  for (;;) {
    forum& f = *cur_forum;
    long fresh = new_article_count(currentarticle);
    if (by_goto && !(fresh > 0 && read_before != 0)) {
      term_printf("-- %ld messages in %s, read now? ", new_article_count(f.low - 1), f.name.c_str());
    } else if (fresh > 0) {
      term_printf("-- %ld new messages in %s, read now? ", fresh, f.name.c_str());
    } else {
      term_printf("-- No new messages in %s, skipping..\n", f.name.c_str());
      return true;
    }
    int key = toupper(read_key());
    switch (key) {
      case '\n':
      case '\r':
      case ' ':
      case 'Y':
        if (fresh > 0) return article_prompt(reader_dispatch("N"));
        term_printf("\n");
        return article_prompt(stay);
      case 'N':
      case '+': term_printf("\n"); return true;
      case 'Q': term_printf("\n"); return false;
      case 'P':
      case 'U':
        term_printf("\n");
        reader_dispatch(std::string(1, static_cast<char>(key)));
        break;
      case '=':
      case 'L': term_printf("\n"); return article_prompt(reader_dispatch(std::string(1, static_cast<char>(key))));
      case '?':
      case 'H': show_menu("short"); break;
      case 'G': {
        term_input("\nGoto newsgroup: ");
        std::string name = input_line.last_word >= 0 ? input_line.words[0] : "";
        if (name.empty() || !find_forum(name)) break;
        select_forum(name);
        if (!may_read(*cur_forum, "read")) return true;
        by_goto = true;
        read_before = cur_forum->lastread;
        enter_forum();
        break;
      }
      default: term_printf("\nType ? for menu.\n"); break;
    }
  }
}

namespace {

void read_or_browse(bool scan_style, const std::string& argument) {
  articles_read = 0;
  remembered_forum before = remember_forum();
  if (!argument.empty()) {
    if (!find_forum(argument)) {
      term_printf("\n%s ?\nType * for a list.\n", argument.c_str());
      return;
    }
    select_forum(argument);
  } else if (cur_forum) {
    open_forum_store();  // articles may have come in since the forum was selected
  }
  if (!cur_forum) return;
  if (cur_forum->high == 0) {
    term_printf("\nNo messages on %s..\n", cur_forum->name.c_str());
    return;
  }
  if (!may_read(*cur_forum, "read")) return;
  load_join_list();
  for (;;) {
    bool go_on = scan_style ? scan_forum() : read_forum(false);
    if (!go_on || !forum_walk(scan_style)) break;
  }
  if (has_joinfile) save_join_list();
  if (!cur_forum || !may_read(*cur_forum, nullptr)) restore_forum(before);
}

}  // namespace

void read_command(const command_line& line) { read_or_browse(false, line.word(1)); }
void browse_command(const command_line& line) { read_or_browse(true, line.word(1)); }
