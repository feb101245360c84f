// The logs of the admin directory as callers see them: list (the callers
// log), events (also the sysop's way to add a line to it) and show (any
// log by name).
//
// Most logs hold one line per entry. A few keep records of their own,
// ended by a form feed or a "|", and two files of the admin directory are
// no logs at all: the password file and its index are never shown.
#include <sys/stat.h>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "sections/user_commands.h"
#include "sections/user_util.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

using namespace user_cmd;

namespace {

constexpr int not_viewable = -1;
constexpr int form_feed = 12;

struct viewable_log {
  const char* name;
  int separator;  // not_viewable: never shown
  int default_count;
  int adjustment;
};

// clang-format off
constexpr viewable_log viewable_logs[] = {
    {"answers",  '|',          0,  0},
    {"inbox",    form_feed,    0, -1},
    {"index",    not_viewable, 0,  0},
    {"news",     form_feed,    0, -1},
    {"outbox",   form_feed,    0, -1},
    {"password", not_viewable, 0,  0},
    {"uucico",   '|',          0, -1},
};
// clang-format on

const viewable_log* find_log(const std::string& name) {
  for (const auto& l : viewable_logs)
    if (name == l.name) return &l;
  return nullptr;
}

// The count word of list and events: their first argument.
long first_count(const command_line& line) { return count_word(line.word(1)).value_or(-1); }

bool may_see_logs() {
  if (call.privilege >= 6) return true;
  insufficient_privilege();
  return false;
}

}  // namespace

void show_log(const std::string& typed, long count) {
  std::string name = to_lower(typed);
  std::string path = conf.paths.admin + "/" + name;
  int separator = '\n';
  if (name.find_first_of("./\\") == std::string::npos) {
    if (const viewable_log* l = find_log(name)) {
      if (l->separator == not_viewable) return;
      separator = l->separator;
      count = count > 0 ? count + l->adjustment : l->default_count;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      show_tail(path, static_cast<int>(count < 0 ? 20 : count), separator);
      return;
    }
  }
  // A name that could lead out of the admin directory names no log either.
  term_printf("Log file \"%s\" does not exist or is empty\n", typed.c_str());
}

void list_command(const command_line& line) { show_log("callers", first_count(line)); }

void events_command(const command_line& line) {
  if (!may_see_logs()) return;
  if (call.sysop_mode && same_nocase(line.word(1), "add")) {
    // The text after "add" and the separators that follow it.
    const std::string& rest = line.rest;
    size_t p = rest.find_first_of(" \t,");
    if (p != std::string::npos) p = rest.find_first_not_of(" \t,", p);
    if (p != std::string::npos) log_event("%s", rest.substr(p).c_str());
    return;
  }
  show_log("events", first_count(line));
}

void show_command(const command_line& line) {
  if (!may_see_logs()) return;
  if (line.last_word < 1) {
    term_printf("\nshow: No log specified.\n");
    return;
  }
  long count = line.last_word == 2 ? count_word(line.word(1)).value_or(-1) : -1;
  show_log(line.word(line.last_word), count);
}
