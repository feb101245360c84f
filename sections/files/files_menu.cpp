// The files section's loop: one key a command at the "fileprom" prompt.
#include "sections/files/files_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/line_editor.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "sections/files/area.h"
#include "sections/files/transfer.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/login.h"

namespace {

constexpr int ctrl_d = 4, ctrl_e = 5;
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string first_word() { return input_line.last_word >= 0 ? input_line.words[0] : std::string(); }

bool exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

void show_banner() {
  const std::string& banner = current_area.banner;
  if (!banner.empty() && exists(banner)) type_file(banner);
}

// A reply of D or F as a pattern: empty is "*.*", and a name without "."
// stands for every name beginning with it.
std::string pattern_of(std::string word) {
  if (word.empty()) return "*.*";
  for (char& c : word)
    if (c == '\\') c = '/';
  if (word.find('.') == std::string::npos && word.size() < 32) word += "*.*";
  return word;
}

// A date typed as dd-Mon-yy: local midnight of that day; -1 when it is no
// such date. Two-digit years 70..99 are 19xx, 00..69 20xx; a year of more
// digits is taken as written. A day the month does not have (0, 31-Feb,
// 99) or a year outside 1970..9999 is no date, said so to the caller,
// instead of a day the calendar arithmetic moves it to or a limit no file
// can meet.
int64_t date_limit(const std::string& text) {
  size_t first = text.find('-'), last = text.rfind('-');
  if (first == std::string::npos || first == last) return -1;
  long day = read_number(text.c_str(), -1, 99);
  int month = -1;
  std::string after = text.substr(first + 1);
  size_t best = std::string::npos;
  for (int m = 0; m < 12; ++m) {
    std::string lower = to_lower(after);
    size_t at = lower.find(to_lower(month_names[m]));
    if (at != std::string::npos && at < best) {
      best = at;
      month = m;
    }
  }
  if (month < 0) return -1;
  long year = read_number(text.c_str() + last + 1, -1, 99999);
  if (year < 0) return -1;
  if (year < 70)
    year += 2000;
  else if (year < 100)
    year += 1900;
  if (year < 1970 || year > 9999) return -1;
  static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > month_days[month] || (month == 1 && day == 29 && !leap)) return -1;
  struct tm tm {};
  tm.tm_mday = static_cast<int>(day);
  tm.tm_mon = month;
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

// The lister widens a name without "." to every extension and expands
// patterns itself: here the name is widened and expanded the same way,
// and the lister gets only the files that selects inside the area, each
// as a word it can take for nothing but that one file.
void key_archive() {
  term_input("Archive-Dir: ");
  std::string name = first_word();
  if (name.empty() || !check_filename(name)) return;
  std::string pattern = name;
  for (char& c : pattern)
    if (c == '\\') c = '/';
  size_t slash = pattern.rfind('/');
  std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (mask.find('.') == std::string::npos) mask += ".*";
  std::string dir = prefix.empty() ? "." : prefix.size() == 1 ? "/" : prefix.substr(0, prefix.size() - 1);
  std::vector<listed_entry> entries;
  read_entries(dir, mask, entries);
  std::string argument;
  int count = 0;
  constexpr int most = 30;  // the lister's command line holds 31 words
  for (const auto& e : entries) {
    if (e.dir || !passable_name(e.name) || count == most) continue;
    std::string word = prefix + e.name;
    // The lister would widen a name without "." again; "./" gives it one.
    if (word.find('.') == std::string::npos) {
      if (word[0] == '/') continue;
      word = "./" + word;
    }
    argument += (argument.empty() ? "" : " ") + word;
    ++count;
  }
  if (argument.empty()) {
    term_printf("File not found, %s\n", name.c_str());
    return;
  }
  run_system_hook("packls", argument, nullptr, true, true);
}

// A new file is written by the rules of an upload: where uploads go, for
// callers allowed to upload.
void key_copy() {
  term_input("Copy: ");
  std::string name = first_word();
  if (name.empty()) return;
  upload_place place;
  if (!place.open(name)) return;
  // Back in the area as it was (no password asked again), its
  // descriptions read anew.
  area_place here;
  edit_text_file(name, true);
  here.go_back();
}

void key_directory() {
  term_input("Directory: %s\b\b\b", "*.*");
  std::string pattern = pattern_of(first_word());
  if (!check_filename(pattern)) return;
  list_files(pattern, 0);
}

void key_find() {
  term_input("Find: ");
  std::string pattern = pattern_of(first_word());
  if (!check_filename(pattern)) return;
  search_areas(pattern);
}

void key_log() {
  term_printf("Log\nWas: %s\n", shown_directory().c_str());
  term_input("New: ");
  std::string path = first_word();
  if (path.empty()) return;
  if (path == "?") {
    show_menu("areas");
    return;
  }
  const char* extra = call.sysop_mode ? " *_-./\\@:" : " *_-./\\";
  for (unsigned char c : path) {
    if (!isalnum(c) && !strchr(extra, c)) {
      term_printf("Illegal character in filename.\n");
      return;
    }
  }
  if (area_enter(path) == 0) show_banner();
}

void key_master() {
  term_input("\nPress [RETURN] for master directory Q to Quit: ");
  if (input_line.length != 0) return;
  show_text("master");
  master_listing(0);
}

void key_new_files() {
  std::string fallback = call.cur_user ? format_time(2, call.cur_user->pw_last_login) : "";
  term_input("New Files since (default %.9s): ", fallback.c_str());
  std::string reply = trim_right(input_line.text);
  if (reply.empty())
    reply = fallback;
  else if (reply.size() <= 3)
    return;
  int64_t since = date_limit(reply);
  if (since < 0) {
    term_printf("Invalid date format\n");
    return;
  }
  master_listing(since);
}

void key_receive() {
  term_input("Receive: ");
  std::string name = first_word();
  if (!name.empty()) upload(name);
}

void key_send() {
  if (!ratio_check()) return;
  term_input("Send: ");
  std::string reply = trim_right(input_line.text);
  size_t start = reply.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  download(reply.substr(start));
}

void key_view() {
  term_input("View: ");
  std::string name = first_word();
  if (name.empty() || !check_filename(name)) return;
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !within_area(name)) {
    term_printf("File not found, %s\n", name.c_str());
    return;
  }
  type_file(name);
}

void key_delete() {
  term_input("Delete: ");
  std::string name = first_word();
  if (!name.empty() && unlink(name.c_str()) != 0) report_error("delete", name.c_str());
}

void key_edit() {
  term_input("Edit: ");
  std::string name = first_word();
  if (name.empty()) return;
  // The editor would read a name beginning with "-" as an option.
  if (name[0] == '-') name = "./" + name;
  area_place here;
  if (edit_text_file(name, true)) log_event("Edit %s/%s", logged_directory().c_str(), name.c_str());
  here.go_back();
}

// One key; false after Q.
bool files_key(int key) {
  int k = key < 256 ? toupper(key) : 0;
  switch (k) {
    case 'A': key_archive(); return true;
    case 'C': key_copy(); return true;
    case 'D': key_directory(); return true;
    case 'F': key_find(); return true;
    case 'I': show_text("filestat"); return true;
    case 'L': key_log(); return true;
    case 'M': key_master(); return true;
    case 'N': key_new_files(); return true;
    case 'P': select_protocol(); return true;
    case 'Q': term_printf("Quit..\n"); return false;
    case 'R': key_receive(); return true;
    case 'S': key_send(); return true;
    case 'V': key_view(); return true;
    case '?':
    case 'H':
      term_printf("\n");
      show_menu("files");
      return true;
    case '*': show_menu("areas"); return true;
    case '.':
      term_printf("\n");
      area_enter("..");
      term_printf("%s\n", shown_directory().c_str());
      return true;
    case ' ':
      term_printf("\n");
      random_entry("zippy");
      return true;
    case ';': term_input(";"); return true;
    case ctrl_d:
      if (call.sysop_mode) {
        key_delete();
        return true;
      }
      break;
    case ctrl_e:
      if (call.sysop_mode) {
        key_edit();
        return true;
      }
      break;
    default: break;
  }
  if (k >= 32 && k < 127) term_printf("%c?", k);
  if (contains_nocase(conf.fileprom, "%|")) term_printf("\n");
  return true;
}

}  // namespace

void files_command(const command_line& line) {
  area_list();
  std::string argument = trim_right(line.rest);
  std::string start = argument.empty() ? conf.files : argument;
  int r = start.empty() ? -2 : area_check(start);
  if (conf.files.empty() || !call.cur_user || !pwflag(*call.cur_user, "Allow access to FILES section") || r == -4) {
    show_text("nofiles");
    return;
  }
  if (r == -2) {
    term_printf("\nFile area \"%s\" does not exist.\n", start.c_str());
    return;
  }
  if (r == -1 || r == -3 || area_enter(start) != 0) {
    show_text("unfiles");
    return;
  }
  if (!current_area.banner.empty() && exists(current_area.banner))
    show_banner();
  else if (argument.empty())
    show_text("files");

  for (;;) {
    term_printf("\n");
    timecheck();
    expand_text(conf.fileprom);
    int key = term_getc();
    if (++call.cmd_count > 255) end_call("SiN");
    if (!files_key(key)) return;
  }
}
