/*
 * Reads the forum configuration files named in conf.forums into forum_table, one forum_head per
 * file, and then finds, opens and checks access to forums in it. Each line of a file is a forum
 * name followed by /key=value attributes; FORUM or DEFAULT lines set the defaults that the forums
 * after them start from. open_forum, reenter_forum and select_forum set cur_head and cur_forum
 * before calling open_forum_store, so the store always sees the pair being opened. Both pointers
 * point into forum_table, so load_forums, which rebuilds the table, resets them first.
 */
#include "news/forum.h"

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/call_state.h"
#include "core/settings.h"
#include "news/article_store.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "term/term_io.h"
#include "users/pwfile.h"

std::vector<forum_head> forum_table;
forum* cur_forum = nullptr;
forum_head* cur_head = nullptr;

namespace {

// A bare /key arrives as "+" and so sets the flag; any other word falls to atoi, so "2" is true
// and "maybe" is false.
bool boolean_value(const std::string& v) {
  for (const char* t : {"", "+", "yes", "true", "on", "all", "any"})
    if (strcasecmp(v.c_str(), t) == 0) return true;
  for (const char* f : {"no", "false", "off", "none", "never"})
    if (strcasecmp(v.c_str(), f) == 0) return false;
  return atoi(v.c_str()) != 0;
}

void set_flag(forum& f, forum_flag flag, const std::string& v) {
  if (boolean_value(v))
    f.flags |= flag;
  else
    f.flags &= ~flag;
}

// An unrecognised type is not an error: it leaves forum_unknown.
int type_value(const std::string& v) {
  if (strcasecmp(v.c_str(), "LOCAL") == 0) return forum_local;
  if (strcasecmp(v.c_str(), "USENET") == 0) return forum_usenet;
  if (strcasecmp(v.c_str(), "NNTP") == 0) return forum_nntp;
  return forum_unknown;
}

// One row per attribute key. Values come as views into the line; only the
// fields that keep them make a string.
using attribute_value = std::string_view;
struct forum_attribute {
  std::string_view key;
  void (*apply)(forum&, attribute_value);
};

int number_of(attribute_value v) { return parse_number16(std::string(v)); }
void flag_of(forum& f, forum_flag flag, attribute_value v) { set_flag(f, flag, std::string(v)); }

// Every key is lower case and under eight characters, which the lookup in apply_forum_attributes
// relies on. /name sets the title: a forum's name is always the first word of its line.
const forum_attribute attribute_table[] = {
    {"type", [](forum& f, attribute_value v) { f.type = type_value(std::string(v)); }},
    {"alias", [](forum& f, attribute_value v) { f.alias = v; }},
    {"anon", [](forum& f, attribute_value v) { f.anon = number_of(v); }},
    {"ask", [](forum& f, attribute_value v) { f.ask = split_words(std::string(v)); }},
    {"dir", [](forum& f, attribute_value v) { f.dir = v; }},
    {"dist", [](forum& f, attribute_value v) { f.dist = v; }},
    {"expire", [](forum& f, attribute_value v) { flag_of(f, forum_expire, v); }},
    {"fast", [](forum& f, attribute_value v) { flag_of(f, forum_fast, v); }},
    {"group", [](forum& f, attribute_value v) { f.group = v; }},
    {"hush", [](forum& f, attribute_value v) { flag_of(f, forum_hush, v); }},
    {"keep", [](forum& f, attribute_value v) { f.keep = number_of(v); }},
    {"mod", [](forum& f, attribute_value v) { f.mod = v; }},
    {"name", [](forum& f, attribute_value v) { f.title = v; }},
    {"new", [](forum& f, attribute_value v) { flag_of(f, forum_new, v); }},
    {"post", [](forum& f, attribute_value v) { f.post = number_of(v); }},
    {"read", [](forum& f, attribute_value v) { f.read = number_of(v); }},
    {"sig", [](forum& f, attribute_value v) { f.sig = v; }},
    {"solo", [](forum& f, attribute_value v) { flag_of(f, forum_solo, v); }},
    {"spy", [](forum& f, attribute_value v) { f.spy = v; }},
    {"warn", [](forum& f, attribute_value v) { f.warn = v; }},
};

// Shows the message with the one string filled in and ends the program with the "fail" code.
[[noreturn]] void configuration_fault(const char* fmt, const std::string& what) {
  notice(fmt, what.c_str());
  end_program(conf.fail);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Group lists are decimal numbers separated by blanks or commas; entries
// match when their 16-bit values are equal.
bool groups_meet(const std::string& forum_groups, const std::string& user_groups) {
  for (const auto& a : split_words(forum_groups))
    for (const auto& b : split_words(user_groups))
      if (static_cast<int16_t>(atoi(a.c_str())) == static_cast<int16_t>(atoi(b.c_str()))) return true;
  return false;
}

// Case does not matter; an empty alias never matches.
bool matches(const forum& f, const std::string& name) {
  return strcasecmp(f.name.c_str(), name.c_str()) == 0 ||
         (!f.alias.empty() && strcasecmp(f.alias.c_str(), name.c_str()) == 0);
}

// The first forum of this name or alias, with its head; none for an empty
// name.
std::pair<forum_head*, forum*> lookup(const std::string& name) {
  // File order first, then line order, so an earlier forum hides a later one of the same name or
  // alias.
  if (!name.empty())
    for (auto& head : forum_table)
      for (auto& f : head.forums)
        if (matches(f, name)) return {&head, &f};
  return {nullptr, nullptr};
}

}  // namespace

// Run once per forum line at start-up, for every forum of the system: keys
// are matched without allocating, lower-cased once against the table.
void apply_forum_attributes(forum& f, std::string_view text) {
  // Text before a '/' is skipped. A key ends at a blank or '='. For `/dir=/n/x /fast /name="My
  // Forum"z` this gives dir "/n/x", fast "+" and title "My Forum". The slash inside /n/x is not
  // read as a key, because an unquoted value runs to the next blank.
  size_t i = 0, n = text.size();
  while (i < n) {
    if (text[i] != '/') {
      ++i;
      continue;
    }
    size_t key_start = ++i;
    while (i < n && !is_blank(text[i]) && text[i] != '=') ++i;
    std::string_view key = text.substr(key_start, i - key_start);
    std::string_view value = "+";
    if (i < n && text[i] == '=') {
      ++i;
      if (i < n && text[i] == '"') {
        // An unclosed quote takes the rest of the text as the value.
        size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) close = n;
        value = text.substr(i + 1, close - i - 1);
        i = close;
        while (i < n && !is_blank(text[i])) ++i;  // the rest of the word is ignored
      } else {
        size_t start = i;
        while (i < n && !is_blank(text[i])) ++i;
        value = text.substr(start, i - start);
      }
    }
    char lower[8];  // every key of the table is shorter
    // A key of eight or more characters cannot match, so it is dropped before it would overrun the
    // buffer. Unknown keys are ignored silently.
    if (key.empty() || key.size() >= sizeof lower) continue;
    for (size_t k = 0; k < key.size(); ++k) lower[k] = key[k] >= 'A' && key[k] <= 'Z' ? static_cast<char>(key[k] + 32) : key[k];
    std::string_view wanted(lower, key.size());
    for (const auto& a : attribute_table) {
      // The first character rejects most rows before the full comparison.
      if (a.key[0] == wanted[0] && a.key == wanted) {
        a.apply(f, value);
        break;
      }
    }
  }
}

// The file is read whole and taken apart in lines of at most 511
// characters (a longer line goes on as a line of its own, as it always
// has); the list is sized for its lines before the first forum is copied.
void read_forum_file(const std::string& path, forum_head& head) {
  FILE* in = fopen(path.c_str(), "r");
  // A missing file ends the program.
  if (!in) configuration_fault("kobble -- Can't open forum configuration file, %s\n", path);
  std::string text;
  char chunk[8192];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
  fclose(in);
  // Each file starts from fresh defaults; only the file's name carries over.
  std::string file_name = head.defaults.name;
  head.defaults = forum{};
  head.defaults.name = file_name;
  head.forums.reserve(head.forums.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

  // Characters that may not appear in a forum's name.
  bool illegal[256] = {};
  for (const char* c = "!@|*?<>&"; *c; ++c) illegal[static_cast<unsigned char>(*c)] = true;

  constexpr size_t line_max = 511;
  const char* p = text.data();
  const char* const text_end = p + text.size();
  while (p < text_end) {
    // One line: up to and with its line end, or 511 characters. What
    // counts of it ends at a carriage return, a line end or a NUL.
    const char* start = p;
    // A 600-character line with no line end is handled as its first 511 characters, and the
    // remaining 89 start a line of their own.
    size_t room = std::min(line_max, static_cast<size_t>(text_end - start));
    const char* newline = static_cast<const char*>(memchr(start, '\n', room));
    p = newline ? newline + 1 : start + room;
    const char* content_end = newline ? newline : p;
    for (char stop : {'\r', '\0'})
      if (const void* at = memchr(start, stop, static_cast<size_t>(content_end - start)))
        content_end = static_cast<const char*>(at);
    // The attributes start one character after the first blank. A line that begins with a blank
    // has an empty first word and is skipped below.
    const char* cut = start;
    while (cut < content_end && *cut != ' ' && *cut != '\t') ++cut;
    std::string_view word(start, static_cast<size_t>(cut - start));
    std::string_view attributes =
        cut < content_end ? std::string_view(cut + 1, static_cast<size_t>(content_end - cut - 1)) : std::string_view();
    // Blank lines and lines starting with '#' or ';' are skipped.
    if (word.empty() || word[0] == '#' || word[0] == ';') continue;
    for (char c : word)
      if (illegal[static_cast<unsigned char>(c)])
        configuration_fault("kobble -- illegal character in newsgroup name: %s\n", std::string(word));

    // Default lines add to the defaults already set. A /dir given there becomes basedir, so forums
    // inherit basedir and never the default's dir.
    if (word == "FORUM" || word == "DEFAULT") {
      apply_forum_attributes(head.defaults, attributes);
      if (!head.defaults.dir.empty()) {
        head.defaults.basedir = head.defaults.dir;
        head.defaults.dir.clear();
      }
      continue;
    }
    // Copied straight into its place in the list.
    forum& f = head.forums.emplace_back(head.defaults);
    f.name = word;
    apply_forum_attributes(f, attributes);
    // Counters are zeroed even when the defaults or the line set them.
    f.low = f.high = f.lastread = 0;
    // Every forum except an NNTP one needs /dir itself or a basedir from the defaults.
    if (f.basedir.empty() && f.dir.empty() && f.type != forum_nntp)
      configuration_fault("kobble -- forum \"%s\" has no /dir defined\n", f.name);
  }
}

void load_forums() {
  forum_table.clear();
  cur_forum = nullptr;
  cur_head = nullptr;
  forum_table.reserve(conf.forums.size());
  for (const auto& name : conf.forums) {
    forum_head head;
    head.defaults.name = name;
    // Files are read from the system directory, and a fault in any of them ends the program.
    read_forum_file(conf.paths.system + "/" + name, head);
    forum_table.push_back(std::move(head));
  }
  // An unset general forum becomes the first forum of the first file, but only when that file has
  // any forums.
  if (conf.general.empty() && !forum_table.empty() && !forum_table[0].forums.empty())
    conf.general = forum_table[0].forums[0].name;
}

void* prefaulted_map(size_t bytes) {
  // MAP_POPULATE has the pages mapped in before use; a failure gives nullptr. prefaulted_unmap
  // must be given the same size.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void prefaulted_unmap(void* p, size_t bytes) { munmap(p, bytes); }

forum* find_forum(const std::string& name) { return lookup(name).second; }

// The current pair is set even when open_forum_store fails. reenter_forum differs only in passing
// false to it.
bool open_forum(forum_head& head, forum& f) {
  cur_head = &head;
  cur_forum = &f;
  return open_forum_store();
}

bool reenter_forum(forum_head& head, forum& f) {
  cur_head = &head;
  cur_forum = &f;
  return open_forum_store(false);
}

// An unknown or empty name keeps the forum already current and returns false. Only when none is
// current does it open the first forum of the first file that has one.
bool select_forum(const std::string& name) {
  if (auto [head, f] = lookup(name); f) return open_forum(*head, *f);
  if (cur_forum) return false;
  for (auto& head : forum_table)
    if (!head.forums.empty()) return open_forum(head, head.forums.front());
  return false;
}

// A verb starting with 'P' checks posting; a null verb checks reading silently. For read level 10,
// an access of 5 and the verb "READ", it prints "Need level 10 to READ name."
bool forum_access(const forum& f, const pwrec& user, const char* verb) {
  bool posting = verb && verb[0] == 'P';
  int required = posting ? f.post : f.read;
  if (posting) {
    if (f.type == forum_local && !pwflag(user, "Post on local forums")) {
      term_printf("\nYou are not authorized to POST.\n");
      return false;
    }
    if (f.type == forum_usenet && !pwflag(user, "Post to Usenet newgroups")) {
      term_printf("\nYou are not authorized to POST to Usenet.\n");
      return false;
    }
  }
  if (user.pw_access < required) {
    if (verb) {
      if (user.pw_access == 0)
        term_printf("\nNeed validation");
      else
        term_printf("\nNeed level %d", required);
      term_printf(" to %s %s.\n", verb, f.name.c_str());
    }
    return false;
  }
  // Group membership is not checked in sysop mode or for a forum without /group.
  if (!call.sysop_mode && !f.group.empty()) {
    std::string groups = pw_text(user.pw_group);
    if (!groups_meet(f.group, groups)) {
      if (verb) term_printf("\nNot in proper group.\n");
      return false;
    }
  }
  return true;
}
