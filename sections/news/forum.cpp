#include "sections/news/forum.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/settings.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "sections/news/article_store.h"
#include "term/term_io.h"

// The forums of the configuration, read once per run.
std::vector<forum_head> forum_table;
// The forum the caller is in: the prompt, the reader and posting share it.
forum* cur_forum = nullptr;
// Where the forum walk stands in forum_table.
forum_head* cur_head = nullptr;

namespace {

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

int type_value(const std::string& v) {
  if (strcasecmp(v.c_str(), "LOCAL") == 0) return forum_local;
  if (strcasecmp(v.c_str(), "USENET") == 0) return forum_usenet;
  if (strcasecmp(v.c_str(), "NNTP") == 0) return forum_nntp;
  return forum_unknown;
}

// Values come as views into the line; only the fields that keep them make
// a string.
using attribute_value = std::string_view;

int number_of(attribute_value v) { return parse_number16(std::string(v)); }
void flag_of(forum& f, forum_flag flag, attribute_value v) {
  if (v.empty() || v == "+")  // a bare "/key", the usual case
    f.flags |= flag;
  else
    set_flag(f, flag, std::string(v));
}


[[noreturn]] void configuration_fault(const char* fmt, const std::string& what) {
  notice(fmt, what.c_str());
  end_program(conf.fail);
}

bool matches(const forum& f, const std::string& name) {
  return strcasecmp(f.name.c_str(), name.c_str()) == 0 ||
         (!f.alias.empty() && strcasecmp(f.alias.c_str(), name.c_str()) == 0);
}

// The first forum of this name or alias, with its head; none for an empty
// name.
std::pair<forum_head*, forum*> lookup(const std::string& name) {
  if (!name.empty())
    for (auto& head : forum_table)
      for (auto& f : head.forums)
        if (matches(f, name)) return {&head, &f};
  return {nullptr, nullptr};
}

}  // namespace

namespace {

// The key, already known to be as long as the lower-case word, equals it
// ignoring case.
[[gnu::always_inline]] inline bool key_is(const char* key, const char* word, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if ((key[k] | 0x20) != word[k]) return false;
  return true;
}

// Where a value may stay in the text it was read from: the character
// after it can be overwritten with the NUL that ends it (a blank, a closing
// quote or the line's end), and the text is kept. Otherwise it is copied.
struct value_place {
  char* end = nullptr;  // what follows the value; null: copy it
};

[[gnu::always_inline]] inline void set_text(shared_text& field, attribute_value v, value_place at) {
  if (at.end) {
    *at.end = '\0';
    field.keep(v.data());
  } else {
    field = v;
  }
}

void apply_attribute(forum& f, const char* key, size_t n, attribute_value v, value_place at) {
  if (n < 3 || n > 6) return;
  switch (key[0] | 0x20) {
    case 'a':
      if (n == 5 && key_is(key, "alias", 5))
        set_text(f.alias, v, at);
      else if (n == 4 && key_is(key, "anon", 4))
        f.anon = static_cast<int16_t>(number_of(v));
      else if (n == 3 && key_is(key, "ask", 3))
        set_text(f.more.edit().ask, v, at);
      return;
    case 'd':
      if (n == 3 && key_is(key, "dir", 3))
        set_text(f.dir, v, at);
      else if (n == 4 && key_is(key, "dist", 4))
        set_text(f.more.edit().dist, v, at);
      return;
    case 'e':
      if (n == 6 && key_is(key, "expire", 6)) flag_of(f, forum_expire, v);
      return;
    case 'f':
      if (n == 4 && key_is(key, "fast", 4)) flag_of(f, forum_fast, v);
      return;
    case 'g':
      if (n == 5 && key_is(key, "group", 5)) set_text(f.more.edit().group, v, at);
      return;
    case 'h':
      if (n == 4 && key_is(key, "hush", 4)) flag_of(f, forum_hush, v);
      return;
    case 'k':
      if (n == 4 && key_is(key, "keep", 4)) f.keep = static_cast<int16_t>(number_of(v));
      return;
    case 'm':
      if (n == 3 && key_is(key, "mod", 3)) set_text(f.more.edit().mod, v, at);
      return;
    case 'n':
      if (n == 4 && key_is(key, "name", 4))
        set_text(f.title, v, at);
      else if (n == 3 && key_is(key, "new", 3))
        flag_of(f, forum_new, v);
      return;
    case 'p':
      if (n == 4 && key_is(key, "post", 4)) f.post = static_cast<int16_t>(number_of(v));
      return;
    case 'r':
      if (n == 4 && key_is(key, "read", 4)) f.read = static_cast<int16_t>(number_of(v));
      return;
    case 's':
      if (n == 3 && key_is(key, "sig", 3))
        set_text(f.more.edit().sig, v, at);
      else if (n == 4 && key_is(key, "solo", 4))
        flag_of(f, forum_solo, v);
      else if (n == 3 && key_is(key, "spy", 3))
        set_text(f.more.edit().spy, v, at);
      return;
    case 't':
      if (n == 4 && key_is(key, "type", 4)) f.type = static_cast<uint8_t>(type_value(std::string(v)));
      return;
    case 'w':
      if (n == 4 && key_is(key, "warn", 4)) set_text(f.more.edit().warn, v, at);
      return;
  }
}

}  // namespace

// Run once per forum line at start-up, for every forum of the system: the
// key picks its field by length and first letter, without allocating.
// 1: a blank, ends a word; 2: '=', also ends a key.
constexpr auto attribute_stops = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = 1;
  t['='] = 2;
  return t;
}();

namespace {

// The attributes of one line. With `kept`, the text is a kept
// configuration text of the head being read: each text value is ended in
// place and stays there. `end_free`: the character after the text (the
// line's end) may be overwritten too.
void apply_attributes(forum& f, const char* p, const char* const end, bool kept, bool end_free) {
  const auto stop = [](char c) { return attribute_stops[static_cast<unsigned char>(c)]; };
  const auto place = [&](const char* after) {
    return value_place{kept && (after < end || end_free) ? const_cast<char*>(after) : nullptr};
  };
  while (p < end) {
    p = static_cast<const char*>(memchr(p, '/', static_cast<size_t>(end - p)));
    if (!p) break;
    const char* key = ++p;
    while (p < end && !stop(*p)) ++p;
    size_t key_size = static_cast<size_t>(p - key);
    attribute_value value = "+";
    value_place at;
    if (p < end && *p == '=') {
      ++p;
      const char* start = p;
      if (p < end && *p == '"') {
        ++start;
        const char* close = static_cast<const char*>(memchr(start, '"', static_cast<size_t>(end - start)));
        if (!close) close = end;
        value = attribute_value(start, static_cast<size_t>(close - start));
        at = place(close);
        p = close;
        while (p < end && stop(*p) != 1) ++p;  // the rest of the word is ignored
      } else {
        while (p < end && stop(*p) != 1) ++p;
        value = attribute_value(start, static_cast<size_t>(p - start));
        at = place(p);
      }
    }
    apply_attribute(f, key, key_size, value, at);
  }
}

}  // namespace

void apply_forum_attributes(forum& f, std::string_view text) {
  apply_attributes(f, text.data(), text.data() + text.size(), false, false);
}

// The file is read whole and kept with its head: names, titles and the
// other texts of its forums stay in it, each ended in place. It is taken
// apart in lines of at most 511 characters (a longer line goes on as a
// line of its own, as it always has); the list is sized for its lines
// before the first forum is copied.
void read_forum_file(const std::string& path, forum_head& head) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) configuration_fault("kobble -- Can't open forum configuration file, %s\n", path);
  struct stat st {};
  size_t capacity = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::unique_ptr<char[]> buffer(new char[capacity + 1]);
  size_t size = 0;
  for (;;) {
    char* into = buffer.get() + size;
    size_t room = capacity - size;
    char one;
    if (room == 0) into = &one, room = 1;  // all of it is in, unless the file grew
    ssize_t got = read(fd, into, room);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (into == &one) {
      capacity = capacity * 2 + 8192;
      std::unique_ptr<char[]> bigger(new char[capacity + 1]);
      memcpy(bigger.get(), buffer.get(), size);
      buffer = std::move(bigger);
      buffer[size] = one;
    }
    size += static_cast<size_t>(got);
  }
  close(fd);
  buffer[size] = '\0';
  char* const text = buffer.get();
  head.texts.push_back(std::move(buffer));

  shared_text file_name = head.defaults.name;
  head.defaults = forum{};
  head.defaults.name = file_name;
  size_t lines = 1;
  for (const char *at = text, *end = at + size;
       (at = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)))); ++at)
    ++lines;
  head.forums.reserve(head.forums.size() + lines);

  // 1: ends the first word; 2: may not appear in a forum's name.
  unsigned char word_class[256] = {};
  word_class[static_cast<unsigned char>(' ')] = word_class[static_cast<unsigned char>('\t')] = 1;
  for (const char* c = "!@|*?<>&"; *c; ++c) word_class[static_cast<unsigned char>(*c)] = 2;

  constexpr size_t line_max = 511;
  char* p = text;
  char* const text_end = p + size;
  while (p < text_end) {
    // One line: up to and with its line end, or 511 characters. What
    // counts of it ends at a carriage return, a line end or a NUL.
    char* start = p;
    size_t room = std::min(line_max, static_cast<size_t>(text_end - start));
    char* newline = static_cast<char*>(memchr(start, '\n', room));
    p = newline ? newline + 1 : start + room;
    char* content_end;
    if (newline) {
      // The text ends in a NUL, and a line end is there: one scan for the
      // first carriage return, line end or NUL stays within the line.
      content_end = start + strcspn(start, "\r\n");
    } else {
      content_end = p;
      for (char stop : {'\r', '\0'})
        if (void* at = memchr(start, stop, static_cast<size_t>(content_end - start)))
          content_end = static_cast<char*>(at);
    }
    // The character that ends what counts may become a NUL when it belongs
    // to this line (not when it is the first of the rest of a line cut at
    // 511 characters).
    bool end_free = content_end < p;
    // The first word, checked for illegal characters as it is scanned.
    char* cut = start;
    bool bad = false;
    for (; cut < content_end; ++cut) {
      unsigned char c = static_cast<unsigned char>(*cut);
      if (word_class[c] == 0) continue;
      if (word_class[c] == 1) break;
      bad = true;
    }
    std::string_view word(start, static_cast<size_t>(cut - start));
    const char* attributes = cut < content_end ? cut + 1 : content_end;
    if (word.empty() || word[0] == '#' || word[0] == ';') continue;
    if (bad) configuration_fault("kobble -- illegal character in newsgroup name: %s\n", std::string(word));

    if (word == "FORUM" || word == "DEFAULT") {
      apply_attributes(head.defaults, attributes, content_end, true, end_free);
      if (!head.defaults.dir.empty()) {
        head.defaults.more.edit().basedir = head.defaults.dir;
        head.defaults.dir.clear();
      }
      continue;
    }
    // Copied straight into its place in the list.
    forum& f = head.forums.emplace_back(head.defaults);
    apply_attributes(f, attributes, content_end, true, end_free);
    if (cut < content_end || end_free) {
      *cut = '\0';
      f.name.keep(start);
    } else {
      f.name = word;
    }
    f.low = f.high = f.lastread = 0;
    if (f.more->basedir.empty() && f.dir.empty() && f.type != forum_nntp)
      configuration_fault("kobble -- forum \"%s\" has no /dir defined\n", f.name.str());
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
    read_forum_file(conf.paths.system + "/" + name, head);
    forum_table.push_back(std::move(head));
  }
  if (conf.general.empty() && !forum_table.empty() && !forum_table[0].forums.empty())
    conf.general = forum_table[0].forums[0].name;
}

void* prefaulted_map(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void prefaulted_unmap(void* p, size_t bytes) { munmap(p, bytes); }

forum* find_forum(const std::string& name) { return lookup(name).second; }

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

bool select_forum(const std::string& name) {
  if (auto [head, f] = lookup(name); f) return open_forum(*head, *f);
  if (cur_forum) return false;
  for (auto& head : forum_table)
    if (!head.forums.empty()) return open_forum(head, head.forums.front());
  return false;
}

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
  if (!call.sysop_mode && !f.more->group.empty()) {
    std::string groups = pw_text(user.pw_group);
    if (!groups_meet(f.more->group, groups)) {
      if (verb) term_printf("\nNot in proper group.\n");
      return false;
    }
  }
  return true;
}
