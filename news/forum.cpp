#include "news/forum.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// One row per attribute key.
struct forum_attribute {
  const char* key;
  void (*apply)(forum&, const std::string&);
};

const forum_attribute attribute_table[] = {
    {"type", [](forum& f, const std::string& v) { f.type = type_value(v); }},
    {"alias", [](forum& f, const std::string& v) { f.alias = v; }},
    {"anon", [](forum& f, const std::string& v) { f.anon = parse_number16(v); }},
    {"ask", [](forum& f, const std::string& v) { f.ask = split_words(v); }},
    {"dir", [](forum& f, const std::string& v) { f.dir = v; }},
    {"dist", [](forum& f, const std::string& v) { f.dist = v; }},
    {"expire", [](forum& f, const std::string& v) { set_flag(f, forum_expire, v); }},
    {"fast", [](forum& f, const std::string& v) { set_flag(f, forum_fast, v); }},
    {"group", [](forum& f, const std::string& v) { f.group = v; }},
    {"hush", [](forum& f, const std::string& v) { set_flag(f, forum_hush, v); }},
    {"keep", [](forum& f, const std::string& v) { f.keep = parse_number16(v); }},
    {"mod", [](forum& f, const std::string& v) { f.mod = v; }},
    {"name", [](forum& f, const std::string& v) { f.title = v; }},
    {"new", [](forum& f, const std::string& v) { set_flag(f, forum_new, v); }},
    {"post", [](forum& f, const std::string& v) { f.post = parse_number16(v); }},
    {"read", [](forum& f, const std::string& v) { f.read = parse_number16(v); }},
    {"sig", [](forum& f, const std::string& v) { f.sig = v; }},
    {"solo", [](forum& f, const std::string& v) { set_flag(f, forum_solo, v); }},
    {"spy", [](forum& f, const std::string& v) { f.spy = v; }},
    {"warn", [](forum& f, const std::string& v) { f.warn = v; }},
};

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

void apply_forum_attributes(forum& f, const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    if (text[i] != '/') {
      ++i;
      continue;
    }
    size_t key_start = ++i;
    while (i < n && !is_blank(text[i]) && text[i] != '=') ++i;
    std::string key = text.substr(key_start, i - key_start);
    std::string value = "+";
    if (i < n && text[i] == '=') {
      ++i;
      if (i < n && text[i] == '"') {
        size_t close = text.find('"', i + 1);
        if (close == std::string::npos) close = n;
        value = text.substr(i + 1, close - i - 1);
        i = close;
        while (i < n && !is_blank(text[i])) ++i;  // the rest of the word is ignored
      } else {
        size_t start = i;
        while (i < n && !is_blank(text[i])) ++i;
        value = text.substr(start, i - start);
      }
    }
    for (const auto& a : attribute_table) {
      if (strcasecmp(a.key, key.c_str()) == 0) {
        a.apply(f, value);
        break;
      }
    }
  }
}

void read_forum_file(const std::string& path, forum_head& head) {
  FILE* in = fopen(path.c_str(), "r");
  if (!in) configuration_fault("kobble -- Can't open forum configuration file, %s\n", path);
  std::string file_name = head.defaults.name;
  head.defaults = forum{};
  head.defaults.name = file_name;

  char buf[512];
  try {
    while (fgets(buf, sizeof buf, in)) {
      buf[strcspn(buf, "\r\n")] = '\0';
      std::string line = buf;
      size_t cut = line.find_first_of(" \t");
      std::string word = line.substr(0, cut);
      std::string attributes = cut == std::string::npos ? "" : line.substr(cut + 1);
      if (word.empty() || word[0] == '#' || word[0] == ';') continue;
      if (word.find_first_of("!@|*?<>&") != std::string::npos)
        configuration_fault("kobble -- illegal character in newsgroup name: %s\n", word);

      if (word == "FORUM" || word == "DEFAULT") {
        apply_forum_attributes(head.defaults, attributes);
        if (!head.defaults.dir.empty()) {
          head.defaults.basedir = head.defaults.dir;
          head.defaults.dir.clear();
        }
        continue;
      }
      forum f = head.defaults;
      f.name = word;
      apply_forum_attributes(f, attributes);
      f.low = f.high = f.lastread = 0;
      if (f.basedir.empty() && f.dir.empty() && f.type != forum_nntp)
        configuration_fault("kobble -- forum \"%s\" has no /dir defined\n", f.name);
      head.forums.push_back(std::move(f));
    }
  } catch (...) {
    fclose(in);
    throw;
  }
  fclose(in);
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

forum* find_forum(const std::string& name) { return lookup(name).second; }

bool open_forum(forum_head& head, forum& f) {
  cur_head = &head;
  cur_forum = &f;
  return open_forum_store();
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
  if (!call.sysop_mode && !f.group.empty()) {
    std::string groups = pw_text(user.pw_group);
    if (!groups_meet(f.group, groups)) {
      if (verb) term_printf("\nNot in proper group.\n");
      return false;
    }
  }
  return true;
}
