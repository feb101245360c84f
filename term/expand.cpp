/*
 * Shows or stores templates by walking them one character at a time: "^" toggles inverse video,
 * and "%" plus a code is either handled inline (line feed, a literal, the cookie and zippy
 * entries, the vote notice) or looked up in the escapes table. Each row's function builds its
 * value from the call, the logged-in account, the system data, the configuration or the terminal
 * hooks, and any value longer than longest_value is cut. A file-scope nesting counter is raised
 * for the whole of each expand_text call, so a forum title expanded inside another expansion sees
 * depth 1 and inserts nothing rather than recursing. Without a buffer the text goes out through
 * term_putc, batched into one send on the line.
 */
#include "term/expand.h"

#include <unistd.h>

#include <cstring>
#include <optional>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"

std::string expand_argument;

namespace {

constexpr const char* version_text = "1.65";

// One escape inserts at most this many characters.
constexpr size_t longest_value = 89;

// What an escape may need to know about the expansion it is part of.
struct expansion {
  // Copied from nesting before the guard raises it, so the outermost expansion sees 0.
  int depth = 0;  // a forum title expanding itself inserts nothing
};

using value_fn = std::string (*)(const expansion&);

// Null before login; the ACCOUNT rows and the functions below check it and insert nothing then.
const pwrec* user() { return call.cur_user.get(); }

std::string number(long n) { return std::to_string(n); }

// Account fields: nothing when no one is logged in.
#define ACCOUNT(expr)                   \
  [](const expansion&) -> std::string { \
    const pwrec* u = user();            \
    return u ? (expr) : "";             \
  }

// The messages posted since the account's last read, clamped at 0 when the account's number is
// ahead: counter 120 and last 115 give "5", and counter 100 and last 104 give "0".
std::string messages_new(const expansion&) {
  const pwrec* u = user();
  if (!u) return "";
  long n = system_data.message_counter - u->pw_last_msg;
  return number(n < 0 ? 0 : n);
}

// Whole minutes since login, truncated: 119 seconds on gives "1".
std::string minutes_on(const expansion&) {
  if (!user()) return "";
  return number(static_cast<long>((now() - call.login_time) / 60));
}

// Empty while the hook has no value, as with its default.
std::string time_left(const expansion&) {
  std::optional<int> left = term_hooks.time_left();
  return left ? number(*left) : "";
}

// A letter of 0 means none is set, and it inserts nothing rather than a NUL character.
std::string protocol(const expansion&) {
  char c = term_hooks.protocol_letter();
  return c ? std::string(1, c) : "";
}

// Empty when getcwd fails, for example when the path does not fit the 4096-byte buffer.
std::string current_directory(const expansion&) {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "";
  return report_path(buf);
}

// %T: the time of day, without the blank that pads " 9:05a".
std::string time_of_day(const expansion&) {
  std::string hhmm = to_12_hour(format_time(1, -1));
  // An all-blank result is returned as it is; otherwise it starts at the first non-blank
  // character.
  size_t first = hhmm.find_first_not_of(' ');
  return first == std::string::npos ? hhmm : hhmm.substr(first);
}

std::string line_speed_text(const expansion&) {
  // A local-only call shows LOCAL instead of a speed.
  if (caller_line.local_only) return "LOCAL";
  return number(static_cast<unsigned>(caller_line.line_speed));
}

// The title is a template itself. At depth 0 it is expanded into its own buffer, and that inner
// expand_text raises nesting, so a %B inside the title sees depth 1 and yields nothing.
std::string forum_title(const expansion& x) {
  std::optional<forum_values> f = term_hooks.current_forum();
  if (!f || x.depth > 0) return "";
  std::string out;
  expand_text(f->title, &out);
  return out;
}

std::string forum_name(const expansion&) {
  std::optional<forum_values> f = term_hooks.current_forum();
  return f ? f->name : "";
}

std::string forum_low(const expansion&) {
  std::optional<forum_values> f = term_hooks.current_forum();
  return f ? number(f->low) : "";
}

std::string forum_high(const expansion&) {
  std::optional<forum_values> f = term_hooks.current_forum();
  return f ? number(f->high) : "";
}

// %=: the current article kept within the forum's range.
std::string article_in_range(const expansion&) {
  std::optional<forum_values> f = term_hooks.current_forum();
  if (!f) return "";
  long cur = term_hooks.current_article();
  if (f->high > cur) return number(f->low > cur ? f->low : cur);
  return number(f->high);
}

// %+: the article after the current one, at most the highest.
std::string next_article(const expansion&) {
  std::optional<forum_values> f = term_hooks.current_forum();
  if (!f) return "";
  long cur = term_hooks.current_article();
  return number(f->high > cur ? cur + 1 : f->high);
}

// The code is the letter after "%". The table is searched in order, and the first row with that
// letter wins.
struct escape_row {
  char code;
  value_fn value;
};

// %C, %Z and %j show their text directly and are handled apart.
constexpr escape_row escapes[] = {
    {'A', ACCOUNT(pw_text(u->pw_name))},
    {'W', ACCOUNT(pw_text(u->pw_identity))},
    {'F', ACCOUNT(pw_text(u->pw_realname))},
    {'G', ACCOUNT(pw_text(u->pw_group))},
    {'L', ACCOUNT(pw_text(u->pw_fake_level))},
    {'R', ACCOUNT(pw_text(u->pw_comment))},
    {'#', ACCOUNT(pw_text(u->pw_phone))},
    {'e', ACCOUNT(pw_text(u->pw_editor))},
    {'t', ACCOUNT(pw_text(u->pw_terminal))},
    {'a', ACCOUNT(number(u->pw_access))},
    {'c', ACCOUNT(number(u->pw_calls + 1))},  // this call counts: pw_calls grows at logoff
    {'p', ACCOUNT(number(u->pw_posts))},
    {'r', ACCOUNT(number(u->pw_kb_up))},
    {'s', ACCOUNT(number(u->pw_kb_down))},
    {'U', ACCOUNT(number(u->pw_recno))},
    {'v', ACCOUNT(number(u->pw_vote_index))},
    {'@', ACCOUNT(shown_time(2, from_disk_time(u->pw_last_login)))},
    {'m', messages_new},
    {'P', [](const expansion&) { return number(call.privilege); }},
    {'x', protocol},
    {'O', time_left},
    {'S', minutes_on},
    {'M', [](const expansion&) { return number(call.cmd_count); }},
    {'i', [](const expansion&) { return expand_argument; }},
    {'?', [](const expansion&) { return std::string(call.page_flag ? "[chat]" : ""); }},
    {'T', time_of_day},
    {'D', [](const expansion&) { return format_time(2, -1); }},
    {'!', [](const expansion&) { return number(system_data.caller_number); }},
    {'$', [](const expansion&) { return number(system_data.message_counter); }},
    {'l', [](const expansion&) { return system_data.last_caller; }},
    {'n', [](const expansion&) { return conf.node; }},
    {'u', [](const expansion&) { return conf.uucpname; }},
    {'o', [](const expansion&) { return conf.organ; }},
    {'d', [](const expansion&) { return number(conf.device); }},
    {'b', line_speed_text},
    {'f', current_directory},
    {'V', [](const expansion&) { return std::string(version_text); }},
    {'B', forum_title},
    {'N', forum_name},
    {'[', forum_low},
    {']', forum_high},
    {'=', article_in_range},
    {'+', next_article},
};

// File-scope count shared by recursive calls; it is read only to set expansion::depth.
int nesting = 0;  // expansions in progress (a forum title inside a prompt)

// Scoped guard for nesting; the destructor runs during stack unwinding too, so the count cannot
// stay raised.
struct nested {
  nested() { ++nesting; }
  ~nested() { --nesting; }  // also when the call ends in the middle
  nested(const nested&) = delete;
  nested& operator=(const nested&) = delete;
};

}  // namespace

int expand_text(const std::string& templ, std::string* buffer) {
  if (buffer) buffer->clear();
  expansion x;
  x.depth = nesting;

  nested guard;
  // A batch is opened only when showing the text; with a buffer, put sends nothing to the line.
  line_batch batch(!buffer);  // the caller gets the text in one piece
  int key = 0;
  // key keeps the last nonzero key that term_putc reported; a later 0 does not clear it.
  auto put = [&](const std::string& s) {
    if (buffer)
      buffer->append(s);
    else
      for (unsigned char c : s)
        if (int k = term_putc(c)) key = k;  // a key typed early in the prompt counts too
  };
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    // Handled the same way with or without a buffer, so inverse video switches at once even while
    // storing.
    if (c == '^') {
      inverse_toggle();
      continue;
    }
    if (c != '%') {
      put(std::string(1, c));
      continue;
    }
    // A lone "%" at the very end ends the expansion with nothing shown.
    if (++i >= templ.size()) break;
    char e = templ[i];
    if (e == '|') {
      put("\n");
    } else if (e == '%' || e == '^') {
      put(std::string(1, e));
    } else if (e == 'C') {
      // Shown directly through random_entry, never stored in the buffer.
      if (conf.cookie_ok < 10) random_entry("cookies");  // cookies switched off at 10 and more
    } else if (e == 'Z') {
      random_entry("zippy");
    } else if (e == 'j') {
      if (term_hooks.vote_waiting()) term_printf("  Voting topic: NEW - type VOTE\n");
      break;
    } else {
      // A code with no row inserts nothing: "%q" vanishes.
      for (const auto& row : escapes) {
        if (row.code != e) continue;
        std::string v = row.value(x);
        // Applies to every table value, the expanded forum title included.
        if (v.size() > longest_value) v.resize(longest_value);
        put(v);
        break;
      }
    }
  }
  return key;
}

// The buffer starts empty, and the stored result is returned by value.
std::string expanded(const std::string& templ) {
  std::string out;
  expand_text(templ, &out);
  return out;
}
