// Address expansion: tokens, hosts, the system alias file, include files,
// forward files and the password file, down to a sorted list of
// destinations without duplicates.
//
// The list has room for "numlist" + 1 entries; once it is full the
// truncation is shown once and the rest of the text is not expanded. Alias
// and forward files may refer to each other; six levels deep the expansion
// gives up with a loop warning.
#include "sections/mail/address.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/text_file.h"
#include "platform/text.h"

std::vector<std::string> alias_lines;

namespace {

constexpr size_t alias_line_max = 84;
constexpr size_t include_line_max = 511;
constexpr size_t bracket_text_max = 127;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = string_vprintf(fmt, ap);
  va_end(ap);
  return text;
}

size_t room() { return static_cast<size_t>(std::max(conf.numlist, 0)) + 1; }

// One expansion in progress.
struct expander {
  int mode = 0;
  expansion& out;
  bool list_full = false;
  // The names being expanded (a loop when one comes again) and those done
  // in this expansion (their entries are in the list already): without
  // them an alias or forward file naming one name many times multiplies
  // the work at every level.
  std::vector<std::string> expanding;
  std::vector<std::string> expanded;

  bool shows() const { return mode != addr_silent; }

  void note(std::string text) {
    if (shows()) out.notes.push_back(std::move(text));
  }

  // A counted error, shown except in the silent mode.
  void address_error(const char* fmt, const std::string& arg) {
    ++out.errors;
    note(formatted(fmt, arg.c_str()));
  }

  void truncated() {
    if (!list_full) note(formatted("More than %d addresses; truncated..\n", conf.numlist));
    list_full = true;
  }

  void add_entry(const std::string& entry) {
    if (list_full) return;
    if (out.destinations.size() >= room()) {
      truncated();
      return;
    }
    out.destinations.push_back(entry.substr(0, address_entry_max));
  }

  void parse_include(const std::string& name, int depth);
  void resolve_local(const std::string& u, int depth);
  void resolve_name(const std::string& u, int depth);
  void parse_token(const std::string& token, int depth);
  void parse(std::string text, int depth);
};

// The name of an alias line, and where its definition begins.
bool split_alias(const std::string& line, std::string& name, std::string& definition) {
  size_t end = line.find_first_of(" \t:");
  if (end == 0 || line.empty() || is_blank(line[0])) return false;
  name = line.substr(0, end);
  size_t def = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t:", end);
  definition = def == std::string::npos ? "" : line.substr(def);
  return true;
}

void expander::parse_include(const std::string& name, int depth) {
  file_ptr f = open_text_for_reading(name, nullptr);
  if (!f) {
    report_error("alias", name.c_str());
    return;
  }
  line_reader reader(f.get(), include_line_max);
  std::string line;
  while (!list_full && reader.next(line)) {
    if (!reader.starts_line || line.empty() || line[0] == '#') continue;
    parse(line, depth + 1);
  }
}

// A plain login name can have a home directory; anything with a path in
// it names no forward file (it would read files outside the homes).
bool plain_name(const std::string& u) { return u.find_first_of("/\\") == std::string::npos && u != "." && u != ".."; }

bool read_forward(const std::string& u, std::string& line) {
  if (!plain_name(u)) return false;
  file_ptr f = open_text_for_reading(home_dir(u) + "/forward", nullptr);
  if (!f) return false;
  line_reader reader(f.get(), alias_line_max);
  return reader.next(line) && !line.empty();
}

void expander::resolve_local(const std::string& u, int depth) {
  std::string key = to_lower(u);
  if (std::find(expanding.begin(), expanding.end(), key) != expanding.end()) {
    note(formatted("\nWARNING: Alias loop - %s\n", u.c_str()));
    return;
  }
  if (std::find(expanded.begin(), expanded.end(), key) != expanded.end()) return;
  expanding.push_back(key);
  resolve_name(u, depth);
  expanding.pop_back();
  expanded.push_back(key);
}

void expander::resolve_name(const std::string& u, int depth) {
  for (size_t i = 0; i < alias_lines.size(); ++i) {
    std::string name, definition;
    if (!split_alias(alias_lines[i], name, definition) || name.size() != u.size() || !same_nocase(name, u)) continue;
    if (!definition.empty() && strchr("|>=", definition[0])) {
      add_entry(definition);
    } else if (!definition.empty() && definition[0] == '+') {
      size_t f = definition.find_first_not_of(" \t", 1);
      parse_include(f == std::string::npos ? "" : definition.substr(f), depth);
    } else {
      parse(definition, depth + 1);
      for (size_t j = i + 1; j < alias_lines.size() && !alias_lines[j].empty() && is_blank(alias_lines[j][0]); ++j)
        parse(alias_lines[j], depth + 1);
    }
    return;
  }
  std::string forward;
  if (read_forward(u, forward)) {
    parse(forward, depth + 1);
    return;
  }
  pwrec_ptr rec = plain_name(u) && u.size() < sizeof(pwrec{}.pw_name) ? getpw(u) : nullptr;
  if (!rec) {
    address_error("No such user: %s\n", u);
    return;
  }
  std::string name = pw_text(rec->pw_name);
  if (mode == addr_expand) {
    add_entry(name + " (" + pw_text(rec->pw_identity) + ")");
  } else if ((mode == addr_send || mode == addr_more) && rec->pw_access < 0) {
    out.notes.push_back(formatted("Can't send mail to: %s\n", u.c_str()));
  } else {
    add_entry(name);
  }
}

// The hosts a remote address names: after "@" the domain; in a "%" route
// each part after a "%"; in a bang path each part but the last. Every one
// ends up on a transport's command line (uux, sendmail, the far side's
// rmail), so each must be a host name.
bool hosts_are_names(const std::string& token) {
  auto parts = [&](char sep, size_t from, size_t to) {
    for (size_t at = from; at <= to;) {
      size_t end = std::min(token.find(sep, at), to);
      if (!is_host_name(token.substr(at, end - at))) return false;
      at = end + 1;
    }
    return true;
  };
  if (size_t at = token.find('@'); at != std::string::npos) return parts('@', at + 1, token.size());
  if (size_t pc = token.find('%'); pc != std::string::npos) return parts('%', pc + 1, token.size());
  if (size_t bang = token.rfind('!'); bang != std::string::npos) return parts('!', 0, bang);
  return true;
}

void expander::parse_token(const std::string& token, int depth) {
  std::string user = token, host;
  bool has_host = false;
  if (size_t at = token.find('@'); at != std::string::npos) {
    user = token.substr(0, at);
    host = token.substr(at + 1);
    has_host = true;
  } else if (token.find('%') != std::string::npos) {
    host = "outside";
    has_host = true;
  } else if (size_t bang = token.rfind('!'); bang != std::string::npos) {
    user = token.substr(bang + 1);
    size_t before = bang == 0 ? std::string::npos : token.rfind('!', bang - 1);
    host = token.substr(before == std::string::npos ? 0 : before + 1,
                        before == std::string::npos ? bang : bang - before - 1);
    has_host = true;
  }
  bool remote = has_host;
  if (has_host && is_own_host(host)) has_host = false;
  if (has_host && host.find('@') != std::string::npos) {
    address_error("Unsupported address: %s\n", token);
  } else if (user.empty()) {
    address_error("Braindamaged address: %s\n", token);
  } else if (remote && !hosts_are_names(token)) {
    address_error("Illegal host name in address: %s\n", token);
  } else if (remote && (token[0] == '-' || user[0] == '-')) {
    // It would be an option to the transport or to the far side's rmail.
    address_error("Braindamaged address: %s\n", token);
  } else if (token.size() > address_entry_max) {
    // Cut to the width of an entry it would name someone else.
    address_error("Unsupported address: %s\n", token.substr(0, bracket_text_max));
  } else if (has_host) {
    add_entry(token);
  } else {
    resolve_local(user, depth);
  }
}

void expander::parse(std::string text, int depth) {
  if (list_full) return;
  if (depth >= alias_loop_depth) {
    note(formatted("\nWARNING: Alias loop - %s\n", text.c_str()));
    return;
  }
  if (out.destinations.size() > static_cast<size_t>(std::max(conf.numlist, 0))) {
    truncated();
    return;
  }
  if (size_t lt = text.find('<'); lt != std::string::npos) {
    size_t gt = text.find('>', lt);
    if (gt == std::string::npos) {
      address_error("Mismatched <, > pair in address: %s\n", text);
      return;
    }
    // The address in brackets is one address: a long one is cut like
    // any other. A list of names is never cut (that would drop
    // recipients without a word); the list limit applies to it instead.
    text = text.substr(lt + 1, std::min(gt - lt - 1, bracket_text_max));
  }
  text = text.substr(0, text.find_first_of("\r\n"));

  size_t i = 0;
  while (i < text.size() && !list_full) {
    char c = text[i];
    if (is_separator(c)) {
      ++i;
      continue;
    }
    if (c == '|' || c == '>' || c == '=') {
      ++out.errors;
      note(formatted("No %c's in this context\n", c));
      return;
    }
    if (c == '(') {
      int level = 0;
      size_t j = i;
      for (; j < text.size(); ++j) {
        if (text[j] == '(') ++level;
        if (text[j] == ')' && --level == 0) break;
      }
      if (j >= text.size()) {
        address_error("Unbalanced parentheses: %s\n", text);
        return;
      }
      i = j + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !is_separator(text[end])) ++end;
    parse_token(text.substr(i, end - i), depth);
    i = end;
  }
}

}  // namespace

void load_aliases() {
  alias_lines.clear();
  file_ptr f = open_text_for_reading(conf.paths.system + "/aliases", nullptr);
  if (!f) return;
  line_reader reader(f.get(), alias_line_max);
  std::string line;
  while (reader.next(line))
    if (reader.starts_line) alias_lines.push_back(line);
}

bool is_own_host(const std::string& host) {
  if (same_nocase(host, conf.node) || same_nocase(host, conf.uucpname)) return true;
  for (const auto& a : conf.alias)
    if (same_nocase(host, a)) return true;
  return false;
}

bool is_host_name(const std::string& name) {
  if (name.empty() || name[0] == '-' || name[0] == '.') return false;
  for (char c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-' && c != '.')
      return false;
  return true;
}

bool is_remote_address(const std::string& entry) {
  if (entry.empty() || strchr("|>=", entry[0])) return false;
  return entry.find_first_of("@!%") != std::string::npos;
}

expansion expand_destinations(int mode, const std::string& text, expansion prior) {
  expander x{mode, prior, false, {}, {}};
  x.parse(text, 0);
  auto& list = prior.destinations;
  std::sort(list.begin(), list.end());
  std::vector<std::string> kept;
  for (const auto& e : list)
    if (kept.empty() || !same_nocase(kept.back(), e)) kept.push_back(e);
  list = std::move(kept);
  return prior;
}

std::string make_to_header(const std::string& text) {
  if (text.find('<') != std::string::npos) return text.substr(0, 88);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (is_separator(c)) {
      size_t j = i;
      while (j < text.size() && is_separator(text[j])) ++j;
      if (j < text.size()) out += text[j] == '(' ? " " : ", ";
      i = j;
    } else if (c == '(') {
      int level = 0;
      size_t j = i;
      for (; j < text.size(); ++j) {
        if (text[j] == '(') ++level;
        if (text[j] == ')' && --level == 0) break;
      }
      size_t end = j < text.size() ? j + 1 : text.size();
      out += text.substr(i, end - i);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out.substr(0, 88);
}
