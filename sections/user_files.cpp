// The caller's files: the home directory and the commands that work in it
// (type, tail, dir, edit, delete), the sysop's rename and cd, the plan file
// and the journal.
//
// A caller outside sysop mode only ever names plain files of the home
// directory: resolve_user_file puts every name there after the files
// section's name check, which refuses paths, "..", odd characters and
// devices. In sysop mode names are paths, taken from the current directory.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "platform/file_names.h"
#include "programs/seams.h"
#include "sections/user_commands.h"
#include "sections/user_util.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/profile.h"

using namespace user_cmd;

namespace {

std::string typed_name(const command_line& line) { return trim_right(line.rest); }

// The file named after the command word; a missing name is said, not
// guessed.
std::string named_file(const command_line& line, const char* command) {
  std::string name = typed_name(line);
  if (name.empty()) {
    term_printf("\n%s: No file specified.\n", command);
    return "";
  }
  return resolve_user_file(name);
}

bool edit_file(const std::string& path, bool ask_to_create) { return user_seam.edit_text_file(path, ask_to_create); }

}  // namespace

std::string display_path(const std::string& path) {
  std::string p = path;
  if (p.size() >= 2 && p[1] == ':' && isalpha(static_cast<unsigned char>(p[0]))) p.erase(0, 2);
  for (char& c : p) c = c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return p;
}

std::string current_directory_text() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "";
  return display_path(buf);
}

std::string edit_event_text(const std::string& path) { return "Edit " + display_path(path); }

void type_command(const command_line& line) {
  std::string path = named_file(line, "type");
  if (!path.empty()) type_file(path);
}

void tail_command(const command_line& line) {
  if (line.last_word < 1) {
    term_printf("\ntail: No file specified.\n");
    return;
  }
  long count = 20;
  if (line.last_word == 2) count = count_word(line.word(1)).value_or(20);
  std::string path = resolve_user_file(line.word(line.last_word));
  if (path.empty()) return;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    fclose(f);
  } else {
    report_error("tail", display_path(path).c_str());
    return;
  }
  show_tail(path, static_cast<int>(count), '\n');
}

void dir_command(const command_line& line) {
  std::string pattern = typed_name(line);
  std::string path = resolve_user_file(pattern.empty() ? "*.*" : pattern);
  if (path.empty()) return;
  user_seam.list_files(path, 0);
}

void edit_command(const command_line& line) {
  std::string path = named_file(line, "edit");
  if (path.empty()) return;
  if (edit_file(path, true)) log_event("%s", edit_event_text(path).c_str());
}

void delete_command(const command_line& line) {
  std::string path = named_file(line, "delete");
  if (path.empty()) return;
  if (unlink(path.c_str()) != 0) report_error("delete", path.c_str());
}

void rename_command(const command_line& line) {
  if (!call.sysop_mode) {
    insufficient_privilege();
    return;
  }
  if (line.last_word != 2) {
    term_printf("\nrename: Two names needed.\n");
    return;
  }
  if (rename(line.word(1).c_str(), line.word(2).c_str()) != 0) report_error("rename", line.rest.c_str());
}

void cd_command(const command_line& line) {
  if (!call.sysop_mode) {
    term_printf("You are limited to your home directory.\n");
    return;
  }
  term_printf("\n");
  std::string target = typed_name(line);
  if (!target.empty()) {
    if (user_seam.area_enter(target) < 0) return;
  }
  term_printf("%s\n", current_directory_text().c_str());
}

void home_command(const command_line&) {
  bool at_root = chdir(conf.user.c_str()) == 0;
  // Without a home directory yet the caller stays at the "user" root.
  if (at_root && call.cur_user && chdir(home_dir(caller_login()).c_str()) != 0) errno = 0;
  term_printf("\n%s\n", current_directory_text().c_str());
}

void plan_command(const command_line&) {
  if (!call.cur_user) return;
  std::string home = home_dir(caller_login());
  std::string plan = home + "/plan";
  if (!file_exists(plan)) show_text("plan");
  if (call.level_class < conf.plan_ok) return;
  if (!make_home(home)) return;
  edit_file(plan, true);
}

void journal_command(const command_line&) {
  term_printf("\n");
  type_file(conf.paths.journal);
  if (!call.cur_user) return;
  const pwrec& u = *call.cur_user;
  if (!pwflag(u, "Change entries in JOURNAL") || u.pw_access < conf.journal_ok) return;
  clear_headers();
  if (ask_yes("\nChange this (yes/no)? ")) edit_file(conf.paths.journal, false);
}
