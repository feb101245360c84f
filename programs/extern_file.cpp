// The extern file format: one entry a line, its options by a table.
#include <strings.h>
#include <sys/stat.h>

#include <fstream>

#include "base/settings.h"
#include "platform/file_names.h"
#include "platform/text.h"
#include "programs/extern.h"

namespace {

enum class option_kind { text, optional_text, number, flag, kobble };

struct extern_option {
  const char* name;
  option_kind kind;
  std::string extern_entry::*text;
  std::optional<std::string> extern_entry::*optional_text;
  int extern_entry::*number;
  bool extern_entry::*flag;
};

constexpr extern_option text_option(const char* n, std::string extern_entry::*m) {
  return {n, option_kind::text, m, nullptr, nullptr, nullptr};
}
constexpr extern_option optional_option(const char* n, std::optional<std::string> extern_entry::*m) {
  return {n, option_kind::optional_text, nullptr, m, nullptr, nullptr};
}
constexpr extern_option number_option(const char* n, int extern_entry::*m) {
  return {n, option_kind::number, nullptr, nullptr, m, nullptr};
}
constexpr extern_option flag_option(const char* n, bool extern_entry::*m) {
  return {n, option_kind::flag, nullptr, nullptr, nullptr, m};
}

constexpr extern_option extern_options[] = {
    number_option("access", &extern_entry::access),
    number_option("age", &extern_entry::age),
    text_option("command", &extern_entry::command),
    optional_option("dir", &extern_entry::dir),
    flag_option("drop", &extern_entry::drop),
    flag_option("event", &extern_entry::event),
    number_option("exit", &extern_entry::exit),
    optional_option("group", &extern_entry::group),
    number_option("local", &extern_entry::local),
    flag_option("log", &extern_entry::log),
    optional_option("logout", &extern_entry::logout),
    optional_option("pass", &extern_entry::pass),
    number_option("priv", &extern_entry::priv),
    flag_option("reload", &extern_entry::reload),
    flag_option("reset", &extern_entry::reset),
    flag_option("result", &extern_entry::result),
    flag_option("screen", &extern_entry::screen),
    number_option("shell", &extern_entry::shell),
    flag_option("slash", &extern_entry::slash),
    flag_option("slip", &extern_entry::slip),
    optional_option("then", &extern_entry::then),
    {"kobble", option_kind::kobble, nullptr, nullptr, nullptr, &extern_entry::kobble},
};


// Each switch goes to the first table row whose name matches without regard to case; a name no row
// has leaves the entry untouched.
void apply_option(extern_entry& e, const std::string& name, const std::string& value) {
  for (const auto& opt : extern_options) {
    if (strcasecmp(opt.name, name.c_str()) != 0) continue;
    switch (opt.kind) {
      case option_kind::text: e.*opt.text = value; break;
      case option_kind::optional_text: e.*opt.optional_text = value; break;
      case option_kind::number: e.*opt.number = parse_number16(value); break;
      // A flag is on with any value but "*".
      case option_kind::flag: e.*opt.flag = value != "*"; break;
      // "/kobble" also sets shell to 2, but "/kobble=*" clears only the flag and leaves shell as
      // it was. Options apply in line order, so "/kobble /shell=0" ends with shell 0 and kobble
      // still true.
      case option_kind::kobble:
        e.kobble = value != "*";
        if (e.kobble) e.shell = 2;
        break;
    }
    return;
  }
}

}  // namespace

// The name comes from parse_switch_line, and the switches are applied left to right. A repeated
// option keeps its last value, for example "/access=5 /access=9" gives 9.
extern_entry parse_extern_line(const std::string& line) {
  switch_line parsed = parse_switch_line(line, switch_syntax::extern_line);
  extern_entry e;
  e.name = parsed.name;
  for (const auto& s : parsed.switches) apply_option(e, s.key, s.value);
  return e;
}

// The vector is cleared first, so a file that cannot be read leaves no entries behind.
bool read_extern_file(const std::string& path, std::vector<extern_entry>& entries) {
  entries.clear();
  std::ifstream in(path);
  if (!in) return false;
  struct stat st;
  // Only a regular file counts; a directory or device path returns false even when the stream
  // opened.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    // A line of blanks is skipped, but ";" and "#" mark a comment only in the first column. A line
    // such as "  ;x" is parsed as an entry.
    if (first == std::string::npos || line[0] == ';' || line[0] == '#') continue;
    entries.push_back(parse_extern_line(line));
  }
  return true;
}

std::string extern_path(const std::string& name) { return file_in_any_case(conf.paths.extern_dir + "/" + name); }
