// The header table and everything done to headers as such: parsing a
// header line, clearing, remembering, building replies, default values,
// Message-IDs, asking for headers and the header dialogue, searching, and
// the short date of the mail listings.
#include "editor/headers.h"


#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/internet.h"
#include "editor/message_terminal.h"
#include "platform/text.h"

header_table fresh_header_table() {
  header_table t;
  for (int i = 0; i < header_count; ++i) t[i] = header_entry{header_defs[i].name, "", header_defs[i].preset};
  return t;
}

namespace {

// The header flags file is read once per process, at the first header
// that needs it.
bool flags_loaded = false;

void ensure_flags() {
  if (!flags_loaded) load_header_flags();
}

bool begins_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string cut(std::string_view v, size_t n) { return std::string(v.substr(0, n)); }

// The headers the dialogue offers, numbered from 1.
std::vector<header_id> alterable() {
  std::vector<header_id> ids;
  for (int i = 0; i < header_count; ++i) {
    unsigned f = headertable[i].flags;
    if ((f & hdr_alter) && !(f & hdr_protected)) ids.push_back(static_cast<header_id>(i));
  }
  return ids;
}

// "<%2d> %-12.12s : " of the dialogue's list and prompt.
std::string numbered(int n, const header_entry& h) {
  char buf[40];
  snprintf(buf, sizeof buf, "<%2d> %-12.12s : ", n, h.name);
  return buf;
}

bool digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

header_table headertable = fresh_header_table();
// Header values the caller gave in this call, offered again at the next
// message; cleared between calls.
remembered_headers remembered;
namespace {
const bool remembered_resets = per_call_state(remembered);
}  // namespace

void load_header_flags() {
  for (int i = 0; i < header_count; ++i) {
    unsigned f = header_defs[i].preset;
    if (list_has(conf.ignore, header_defs[i].name)) f |= hdr_ignore;
    if (list_has(conf.alter, header_defs[i].name)) f |= hdr_alter;
    headertable[i].flags = f;
  }
  flags_loaded = true;
}

const std::string& header_value(header_id id) { return header_value(headertable, id); }

void set_header(header_id id, std::string_view value) { set_header(headertable, id, value); }

const std::string& header_value(const header_table& t, header_id id) { return t[id].value; }

void set_header(header_table& t, header_id id, std::string_view value) { t[id].value = cut(value, header_value_max); }

header_id find_header(std::string_view name) {
  for (int i = 0; i < header_count; ++i)
    if (name.size() == strlen(header_defs[i].name) && begins_nocase(name, header_defs[i].name))
      return static_cast<header_id>(i);
  return h_none;
}

header_id parse_header_line(std::string_view l) {
  ensure_flags();
  if ((headertable[h_from].value.empty() && begins_nocase(l, "From ")) || begins_nocase(l, ">From ")) {
    std::string_view sender = l.substr(l.find(' ') + 1).substr(0, header_file_max);
    set_header(h_from, sender.substr(0, sender.find(' ')));
    size_t colon = l.find(':');
    if (colon != std::string_view::npos) {
      // The date of "From user  Wed Dec 16 09:30:26 1992" starts 13
      // characters before the first colon.
      size_t start = colon >= 13 ? colon - 13 : 0;
      set_header(h_date, l.substr(start, 24));
    }
  }
  for (int i = 0; i < header_count; ++i) {
    std::string_view name = header_defs[i].name;
    if (l.size() > name.size() && l[name.size()] == ':' && begins_nocase(l, name)) {
      // The value starts two characters after the colon: the colon and the
      // blank that normally follows it.
      size_t start = name.size() + 2;
      set_header(static_cast<header_id>(i), start < l.size() ? l.substr(start, header_file_max) : "");
      return static_cast<header_id>(i);
    }
  }
  return h_none;
}

void clear_headers() {
  for (auto& h : headertable) h.value.clear();
}

void remember_headers() {
  remembered.from = cut(header_value(h_from), remembered_max);
  remembered.subject = cut(header_value(h_subject), remembered_max);
  remembered.keywords = cut(header_value(h_keywords), remembered_max);
  remembered.reply_to = cut(header_value(h_reply_to), remembered_max);
  remembered.newsgroups = cut(header_value(h_newsgroups), remembered_max);
  remembered.followup_to = cut(header_value(h_followup_to), remembered_max);
  remembered.references = cut(header_value(h_references), remembered_max);
  remembered.message_id = cut(header_value(h_message_id), remembered_max);
}

void forget_remembered() { remembered = remembered_headers{}; }

void reply_headers() {
  clear_headers();
  const std::string& s = remembered.subject;
  if (s.empty() || begins_nocase(s, "Re:")) {
    set_header(h_subject, s);
  } else {
    char buf[80];
    snprintf(buf, sizeof buf, "Re: %.65s", s.c_str());
    set_header(h_subject, buf);
  }
  set_header(h_keywords, remembered.keywords);
  set_header(h_in_reply_to, remembered.message_id);
  if (!header_value(h_subject).empty()) msg_term.print("Subject: " + header_value(h_subject) + "\n");
}

void fill_default_headers(const std::string* from_template) { fill_default_headers(headertable, from_template); }

void fill_default_headers(header_table& t, const std::string* from_template) {
  auto empty = [&](header_id id) { return header_value(t, id).empty(); };
  if (empty(h_message_id)) set_header(t, h_message_id, make_message_id());
  if (empty(h_reply_to)) set_header(t, h_reply_to, msg_term.expand(conf.replyto));
  if (empty(h_organization)) set_header(t, h_organization, msg_term.expand(conf.organ));
  if (empty(h_from) && from_template) set_header(t, h_from, msg_term.expand(*from_template));
  if (empty(h_date)) set_header(t, h_date, header_date(-1));
}

std::string make_message_id() {
  static const char digits[] = "aBcDeFgHiJkLmNoPqRsTuVwXyZ1234567890";
  // Every call is a run of its own, so a counter starting at 0 would give
  // two nodes posting in the same second the same ID, and a news server
  // keeps only the first article of an ID. The process number sets the
  // counter apart for each run.
  static int counter = 0;
  static pid_t owner = 0;
  if (owner != getpid()) {
    owner = getpid();
    counter = static_cast<int>(owner % 100000) * 1000;
  }
  int64_t v = now() - 627777777;
  std::string text;
  for (; v > 0; v /= 36) text.push_back(digits[v % 36]);  // least significant first
  ++counter;
  char buf[200];
  // The domain, not the bare node name: the ID goes out with the article
  // and news servers want a dotted right-hand side.
  snprintf(buf, sizeof buf, "%c%s%d%c%d%c%c%s%c", '<', text.c_str(), counter, 'k', 165, 'k', '@',
           internet_domain().c_str(), '>');
  return buf;
}

bool search_headers(std::string_view text) {
  for (const auto& h : headertable)
    if (contains_nocase(h.value, text)) return true;
  return false;
}

void ask_headers(const std::vector<std::string>& names) {
  for (const auto& name : names)
    for (auto& h : headertable)
      if (strcasecmp(h.name, name.c_str()) == 0 && h.value.empty())
        h.value = cut(msg_term.input(std::string(h.name) + ": ", ""), header_value_max);
}

void header_dialogue() {
  ensure_flags();
  bool show_list = true;
  for (;;) {
    std::vector<header_id> ids = alterable();
    if (show_list) {
      std::string list = "\n";
      for (size_t i = 0; i < ids.size(); ++i)
        list += numbered(static_cast<int>(i + 1), headertable[ids[i]]) + headertable[ids[i]].value + "\n";
      msg_term.print(list);
    }
    std::string answer = msg_term.input("\nChange #, or hit RETURN: ", "");
    char first = answer.empty() ? 0 : static_cast<char>(toupper(static_cast<unsigned char>(answer[0])));
    show_list = first == '?' || first == 'L';
    if (show_list) continue;
    long n = magnitude(read_number(answer.c_str(), LONG_MIN, LONG_MAX));
    if (n == 0) return;
    if (n > static_cast<long>(ids.size())) continue;
    header_entry& h = headertable[ids[n - 1]];
    h.value = cut(msg_term.input(numbered(static_cast<int>(n), h), h.value), header_value_max);
  }
}

std::string short_date(std::string_view d) {
  auto at = [&](size_t i) { return i < d.size() ? d.substr(i) : std::string_view{}; };
  char buf[32];
  if (d.size() > 10 && d[3] == ' ' && d[7] == ' ' && d[10] == ' ') {
    // "Wed Dec 16 09:30:26 1992"
    std::string day(at(8).substr(0, 2)), month(at(4).substr(0, 3)), year(at(22).substr(0, 2));
    snprintf(buf, sizeof buf, "%2.2s %3.3s %2.2s", day.c_str(), month.c_str(), year.c_str());
    return buf;
  }
  size_t first = d.find_first_of("0123456789");
  if (first == std::string_view::npos) return "";
  std::string rest(d.substr(first));
  bool one_digit = rest.size() < 2 || !digit(rest[1]);
  snprintf(buf, sizeof buf, one_digit ? " %8.8s" : "%9.9s", rest.c_str());
  std::string out = buf;
  // "16 Dec 1992": the year's last two digits stand in for "19".
  size_t p = one_digit ? 1 : 2;
  while (p < rest.size() && rest[p] == ' ') ++p;
  while (p < rest.size() && isalpha(static_cast<unsigned char>(rest[p]))) ++p;
  while (p < rest.size() && rest[p] == ' ') ++p;
  if (p + 4 <= rest.size() && std::all_of(rest.begin() + p, rest.begin() + p + 4, digit) &&
      (p + 4 == rest.size() || !digit(rest[p + 4]))) {
    int year = atoi(rest.substr(p, 4).c_str());
    if (year > 1900 && out.size() >= 2) out.replace(out.size() - 2, 2, rest.substr(p + 2, 2));
  }
  return out;
}
