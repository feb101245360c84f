// Cookies: short sayings that callers leave for each other in the cookie
// file R/system/cookies. The cookie and oreo commands show one at random,
// list them, and let a caller add one.
//
// Entries end with "|"; one written here is a line feed, the text, a line
// feed, some blanks, "[identity, date]" and the closing "|". Neither the
// cookie nor the identity written there holds a "|", so a caller can never
// split the file's entries.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "sections/user_commands.h"
#include "sections/user_util.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

using namespace user_cmd;

namespace {

constexpr int ctrl_z = 26;
constexpr int lines_per_page = 14;


// Just after the first "|"; the end of the file when there is none.
long after_first_entry(FILE* f) {
  int c;
  while ((c = getc(f)) != EOF)
    if (c == '|') break;
  return ftell(f);
}

bool unacceptable(const std::string& cookie) {
  for (const char* word : {"cookie", "bufu", "oreo", "list"})
    if (same_nocase(cookie, word)) return true;
  return false;
}

void append_cookie(const std::string& cookie) {
  const pwrec& u = *call.cur_user;
  file_ptr f = open_shared(conf.paths.cookies, "a");
  if (!f) {
    report_error("cookie", conf.paths.cookies.c_str());
    return;
  }
  // The identity may hold a "|" (signup takes any); it shows as "!" so
  // that it cannot end the entry early.
  std::string identity = pw_text(u.pw_identity);
  std::replace(identity.begin(), identity.end(), '|', '!');
  std::string entry = "\n" + cookie + "\n" + std::string(cookie.size() / 2, ' ') + "[" + identity + ", " +
                      format_time(2, -1) + "]|";
  held_lock lock(f.get());
  if (fwrite(entry.data(), 1, entry.size(), f.get()) != entry.size() || fflush(f.get()) != 0)
    report_error("cookie", conf.paths.cookies.c_str());
}

}  // namespace

void list_cookies(long count) {
  file_ptr f(fopen(conf.paths.cookies.c_str(), "rb"));
  if (!f) return;
  long start = count >= 0 ? tail_start(f.get(), count, '|') : after_first_entry(f.get());
  if (fseek(f.get(), start, SEEK_SET) != 0) return;
  paged_listing listing(lines_per_page);
  std::string line;
  int c;
  bool at_end = false;
  while (!at_end) {
    line.clear();
    while ((c = getc(f.get())) != EOF && c != '\n') line += static_cast<char>(c);
    at_end = c == EOF;
    if (at_end && line.empty()) break;
    size_t z = line.find(static_cast<char>(ctrl_z));
    if (z != std::string::npos) line.erase(z);
    for (char& ch : line)
      if (ch == '|') ch = '\n';
    if (!listing.show(line + '\n')) break;
  }
}

void cookie_add_dialogue() {
  if (!call.cur_user || call.level_class < conf.cookie_ok || !pwflag(*call.cur_user, "Cookies accepted from user"))
    return;
  term_input("\nEnter cookie, but no bufu.\n: ");
  std::string cookie = input_line.text;
  if (cookie.size() <= 3) {
    term_printf("Spoilsport. No cookie for you.\n");
  } else if (cookie.find('|') != std::string::npos) {
    term_printf("\nNo |'s\n");
  } else if (unacceptable(cookie)) {
    term_printf("\nYour cookie is unacceptable. Type COOKIE LIST for examples.\n");
  } else {
    append_cookie(cookie);
  }
}

void cookie_command(const command_line& line) {
  if (conf.cookie_ok >= 10) return;
  std::string arg = line.word(1);
  if (same_nocase(arg, "list")) {
    list_cookies(-1);
  } else if (std::optional<long> n = count_word(arg)) {
    list_cookies(*n);
  } else if (same_nocase(arg, "add")) {
    cookie_add_dialogue();
  } else {
    term_printf("\n");
    random_entry("cookies");
    cookie_add_dialogue();
    term_printf("\n");
    random_entry("cookies");
  }
}
