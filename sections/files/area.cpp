// File areas: entering them, their descriptions, listing and searching.
#include "sections/files/area.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unordered_map>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

// The file area the caller is in, for the files menu and the transfers.
file_area current_area;

namespace {
// Set while a program's own names are listed (names_from_program).
bool program_names = false;
}  // namespace

names_from_program::names_from_program() : before(program_names) { program_names = true; }
names_from_program::~names_from_program() { program_names = before; }

namespace {

constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string real_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string r = real;
  free(real);
  return r;
}

std::string current_dir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The device names of DOS, which callers still try: they name no file.
constexpr const char* dos_devices[] = {"con",  "aux",  "prn",  "nul",  "clock$", "com1",
                                       "com2", "com3", "com4", "lpt1", "lpt2",   "lpt3"};

bool is_device(const std::string& name) {
  for (const char* d : dos_devices)
    if (strcasecmp(name.c_str(), d) == 0) return true;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return S_ISCHR(st.st_mode);
  return name.find('/') == std::string::npos && stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_home(const std::string& real_dir) {
  if (!call.cur_user) return false;
  std::string home = real_path(home_dir(caller_login()));
  return !home.empty() && home == real_dir;
}

bool under(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (root == "/") return path[0] == '/';
  return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

// The directory that bounds what a caller reaches from real_dir: the
// innermost listed area holding it, else the caller's home directory when
// it holds it; "" when neither does.
std::string containment_root(const std::string& real_dir) {
  std::string best;
  for (const auto& a : area_list())
    if (a.real_dir.size() > best.size() && under(real_dir, a.real_dir)) best = a.real_dir;
  if (!best.empty()) return best;
  if (call.cur_user) {
    std::string home = real_path(home_dir(caller_login()));
    if (under(real_dir, home)) return home;
  }
  return "";
}

std::string lower_slashes(std::string path) { return to_lower(slashes(std::move(path))); }

// A path as the caller typed it, with an area's name standing for its
// directory: "archive", "archive/1992", and "~" for the caller's home.
std::string by_area_name(const std::string& typed) {
  size_t slash = typed.find('/');
  std::string head = typed.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : typed.substr(slash);
  if (head == "~" && call.cur_user) return home_dir(caller_login()) + rest;
  if (head.empty()) return typed;
  for (const auto& a : area_list())
    if (!a.name.empty() && strcasecmp(a.name.c_str(), head.c_str()) == 0) return a.dir + rest;
  return typed;
}

// Whether the caller may enter a listed area, without a word said.
bool may_enter(const file_area& a) {
  if (call.sysop_mode) return true;
  if (a.deny || !call.cur_user) return false;
  const pwrec& u = *call.cur_user;
  if (u.pw_access < a.access || u.pw_privilege < a.priv) return false;
  return a.group.empty() || groups_meet(a.group, pw_text(u.pw_group));
}

// --- description lines ---

struct description_store {
  std::vector<std::string> lines;
  std::vector<bool> used;
  std::unordered_map<std::string, size_t> first_line;  // lower-case first word -> line
  bool truncated = false;                              // the file holds more lines than were read
  bool from_file = false;

  void clear() {
    lines.clear();
    used.clear();
    first_line.clear();
    truncated = from_file = false;
  }
};
// The description file of the current area, read once per area.
description_store desc;

std::string first_word(const std::string& line) { return line.substr(0, line.find_first_of(" \t")); }

// Lines of a text file, without their line ends; stops after limit lines
// (limit <= 0: no limit) and says whether more were there.
std::vector<std::string> read_lines(FILE* f, size_t limit, bool* more) {
  std::vector<std::string> lines;
  std::string line;
  int c;
  *more = false;
  bool pending = false;
  while ((c = getc(f)) != EOF) {
    if (limit > 0 && lines.size() >= limit) {
      *more = true;
      break;
    }
    pending = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      pending = false;
    } else {
      line += static_cast<char>(c);
    }
  }
  if (pending && !(limit > 0 && lines.size() >= limit))
    lines.push_back(line);
  else if (pending)
    *more = true;
  return lines;
}

void load_descriptions() {
  desc.clear();
  file_ptr f = open_file(description_file_name(), "r");
  if (!f) return;
  desc.from_file = true;
  size_t limit = conf.buflines > 0 ? static_cast<size_t>(conf.buflines) : 1;
  desc.lines = read_lines(f.get(), limit, &desc.truncated);
  desc.used.assign(desc.lines.size(), false);
  for (size_t i = 0; i < desc.lines.size(); ++i) desc.first_line.emplace(to_lower(first_word(desc.lines[i])), i);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// After a full listing: the lines of files that are gone leave the file.
// Nothing is dropped from a file that was not read whole, or that another
// node changed meanwhile.
void clean_up_descriptions() {
  if (current_area.rom || !desc.from_file || desc.truncated) return;
  if (std::all_of(desc.used.begin(), desc.used.end(), [](bool u) { return u; })) return;
  std::string path = description_file_name();
  file_ptr f = open_shared_locked(path, "r");
  if (!f) return;
  bool more = false;
  if (read_lines(f.get(), 0, &more) != desc.lines) return;
  std::vector<std::string> kept;
  for (size_t i = 0; i < desc.lines.size(); ++i)
    if (desc.used[i]) kept.push_back(desc.lines[i]);
  if (!replace_file(path, joined(kept), 0644)) {
    report_error("descriptions", path.c_str());
    return;
  }
  load_descriptions();
}

// --- listing ---

}  // namespace

// Every entry of dir that matches the mask, in directory order, until
// visit says stop; false when dir cannot be read.
bool visit_entries(const std::string& dir, const std::string& mask,
                   const std::function<bool(const listed_entry&)>& visit) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  // Everything shown or sent lies, links resolved, inside the area that
  // holds the directory: a directory reached outside every area shows
  // nothing, and a link in it counts only when it ends inside.
  std::string root;
  bool bounded = !call.sysop_mode && !program_names;
  if (bounded) {
    std::string real_dir = real_path(dir);
    root = containment_root(real_dir);
    if (root.empty()) {
      closedir(d);
      return true;
    }
  }
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '@' || name[0] == '.') continue;
    if (!name_matches(mask, name)) continue;
    std::string path = dir == "." ? std::string(name) : dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      if (bounded && !under(real_path(path), root)) continue;
      if (stat(path.c_str(), &st) != 0) continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    if (!visit({name, S_ISDIR(st.st_mode), static_cast<long long>(st.st_size), st.st_mtime})) break;
  }
  closedir(d);
  return true;
}

bool read_entries(const std::string& dir, const std::string& mask, std::vector<listed_entry>& out) {
  if (!visit_entries(dir, mask, [&](const listed_entry& e) {
        out.push_back(e);
        return true;
      }))
    return false;
  std::sort(out.begin(), out.end(), [](const listed_entry& a, const listed_entry& b) {
    if (a.dir != b.dir) return a.dir;
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return true;
}

namespace {

bool has_wildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

std::string entry_line(const listed_entry& e, const std::string& description) {
  char size[32], date[32], line[160];
  if (e.dir) {
    snprintf(size, sizeof size, "%7s", "< DIR >");
  } else if (e.size > 9999999) {
    // Seven places hold sizes up to 9999999 bytes; above that, kilobytes.
    snprintf(size, sizeof size, "%6lldk", (e.size + 1023) / 1024);
  } else {
    snprintf(size, sizeof size, "%7lld", e.size);
  }
  struct tm tm {};
  localtime_r(&e.mtime, &tm);
  snprintf(date, sizeof date, "%02d-%3.3s-%02d", tm.tm_mday, month_names[tm.tm_mon % 12], tm.tm_year % 100);
  snprintf(line, sizeof line, "\n%-13.13s%7.7s%12.12s   %.44s", to_lower(e.name).c_str(), size, date,
           description.c_str());
  return line;
}

// Lines the caller may stop: a blank or Ctrl-C while a line is shown, or
// "no" at the more question after a page.
struct pager {
  int lines = 0;
  bool stopped = false;
  void show(const std::string& text) {
    if (stopped) return;
    terminal.paging_active = 1;
    int key = term_write(text);
    terminal.paging_active = 0;
    if (key == ' ' || key == 3) {
      stopped = true;
      return;
    }
    int page = terminal.page_length > 0 ? terminal.page_length : 21;
    if (++lines < page) return;
    lines = 0;
    if (!more_prompt()) stopped = true;
  }
};

bool holds_file(const std::string& mask, int64_t since) {
  bool found = false;
  visit_entries(".", mask, [&](const listed_entry& e) {
    found = !e.dir && (since <= 0 || e.mtime >= since);
    return !found;
  });
  return found;
}

}  // namespace

area_place::area_place() : fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), area(current_area) {}
area_place::~area_place() {
  if (fd >= 0) close(fd);
}
void area_place::go_back() {
  if (fd >= 0 && fchdir(fd) != 0) report_error("chdir", "--");
  current_area = area;
  load_descriptions();
}

std::string logged_directory() { return report_path(current_dir()); }

std::string shown_directory() {
  std::string here = current_dir();
  const file_area* best = nullptr;
  for (const auto& a : area_list())
    if (under(here, a.real_dir) && (!best || a.real_dir.size() > best->real_dir.size())) best = &a;
  if (best) {
    std::string name = best->name;
    if (name.empty()) {
      // An area without a name goes by the last part of its directory.
      size_t slash = best->real_dir.rfind('/');
      name = best->real_dir.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    return lower_slashes(name + here.substr(best->real_dir.size()));
  }
  if (call.cur_user) {
    std::string home = real_path(home_dir(caller_login()));
    if (under(here, home)) return lower_slashes("~" + here.substr(home.size()));
  }
  // Only the sysop stands outside every area.
  return call.sysop_mode ? logged_directory() : std::string("?");
}

bool passable_name(const std::string& name) {
  if (name.empty() || name[0] == '-') return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 127 || strchr("*?[]\\\"'", c)) return false;
  return true;
}

bool name_matches(const std::string& pattern, const std::string& name) {
  if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return fnmatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  return false;
}

int area_check(const std::string& typed) {
  std::string path = by_area_name(slashes(typed));
  area_place here;
  if (path.empty() || chdir(path.c_str()) != 0) {
    for (const auto& prefix : conf.disks) {
      std::string other = prefix + path;
      if (other.find("..") == std::string::npos && is_directory(other)) return area_check(other);
    }
    return -2;
  }
  std::string target = current_dir();
  if (here.fd >= 0 && fchdir(here.fd) != 0) report_error("chdir", "--");
  if (const file_area* a = find_area(target)) {
    // A hidden area is not there for a caller who may not enter it.
    if (a->hide && !may_enter(*a)) return -2;
    if (!a->pass.empty()) return -3;
    if (a->deny) return -4;
    if (call.sysop_mode) return 0;
    if (!call.cur_user) return -1;
    const pwrec& u = *call.cur_user;
    if (u.pw_access < a->access || u.pw_privilege < a->priv) return -1;
    if (!a->group.empty() && !groups_meet(a->group, pw_text(u.pw_group))) return -1;
    return 0;
  }
  if (is_home(target)) return 0;
  // The rest of the machine is not there for callers: a directory they may
  // not enter looks like one that does not exist.
  return call.sysop_mode ? 0 : -2;
}

int area_enter(const std::string& typed) {
  area_list();
  std::string path = by_area_name(slashes(typed));
  area_place before;
  struct reload {
    ~reload() { load_descriptions(); }
  } always_reload;

  if (path.empty() || chdir(path.c_str()) != 0) {
    for (const auto& prefix : conf.disks) {
      std::string other = prefix + path;
      if (other.find("..") == std::string::npos && is_directory(other)) return area_enter(other);
    }
    term_printf("No such directory.\n");
    return -1;
  }
  auto fail = [&] {
    if (before.fd >= 0 && fchdir(before.fd) != 0) report_error("chdir", "--");
    return -1;
  };
  std::string target = current_dir();
  const file_area* a = find_area(target);
  if (!a) {
    if (is_home(target) || call.sysop_mode) {
      current_area = file_area{};
      return 0;
    }
    // Said as for a directory that does not exist, so that callers learn
    // nothing of the machine's directories outside the areas.
    term_printf("No such directory.\n");
    return fail();
  }
  if (a->hide && !may_enter(*a)) {
    if (a->deny) log_event("Denied %s", path.c_str());
    term_printf("No such directory.\n");
    return fail();
  }
  if (a->deny) {
    term_printf("Access DENIED.\n");
    log_event("Denied %s", path.c_str());
    return fail();
  }
  int access = call.cur_user ? call.cur_user->pw_access : -100;
  if (!call.sysop_mode && access < a->access) {
    term_printf("Closed - Level %d is required.\n", a->access);
    return fail();
  }
  extern_entry limits;
  limits.access = a->access;
  limits.priv = a->priv;
  if (!a->group.empty()) limits.group = a->group;
  if (!extern_access_ok(limits)) return fail();
  if (!a->pass.empty()) {
    terminal.echo_override = -1;
    term_input("Password: ");
    terminal.echo_override = 0;
    if (strcasecmp(trim_right(input_line.text).c_str(), a->pass.c_str()) != 0) {
      term_printf("Sorry, Invalid password.\n");
      return fail();
    }
  }
  current_area = *a;
  return 0;
}

bool check_filename(const std::string& name) {
  bool sysop = call.sysop_mode;
  if (!sysop && (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)) {
    term_printf("Illegal filename.\n");
    return false;
  }
  const char* extra = sysop ? " *_-./\\@:" : " *_-./\\";
  for (unsigned char c : name) {
    if (!isalnum(c) && !strchr(extra, c)) {
      term_printf("Illegal character in filename.\n");
      return false;
    }
  }
  // Names go on to other programs (the protocols, the archive lister),
  // which would read a word beginning with "-" as an option.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '-' && (i == 0 || name[i - 1] == ' ')) {
      term_printf("Illegal filename.\n");
      term_printf("(A file name never begins with \"-\".)\n");
      return false;
    }
  }
  if (!sysop && !name.empty() && is_device(name)) {
    term_printf("That is a device.\n");
    return false;
  }
  return true;
}

bool within_area(const std::string& name) {
  if (call.sysop_mode) return true;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return true;
  return under(real_path(name), containment_root(real_path(".")));
}

std::string describe(const std::string& name) {
  auto it = desc.first_line.find(to_lower(name));
  if (it == desc.first_line.end()) return "";
  desc.used[it->second] = true;
  const std::string& line = desc.lines[it->second];
  if (current_area.column > 0) {
    size_t at = static_cast<size_t>(current_area.column);
    return line.size() > at ? line.substr(at) : "";
  }
  size_t word_end = line.find_first_of(" \t");
  if (word_end == std::string::npos) return "";
  size_t start = line.find_first_not_of(" \t", word_end);
  return start == std::string::npos ? "" : line.substr(start);
}

void list_files(const std::string& typed, long since) {
  std::fill(desc.used.begin(), desc.used.end(), false);
  std::string pattern = slashes(typed);
  size_t slash = pattern.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
  std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (mask.empty()) mask = "*.*";

  if (!has_wildcard(mask) && is_directory(pattern)) {
    area_place before;
    if (area_enter(pattern) == 0) {
      list_files("*.*", since);
      before.go_back();
    }
    return;
  }

  std::vector<listed_entry> entries;
  bool read_ok = read_entries(dir, mask, entries);
  if (entries.empty()) {
    term_printf("No files found.\n");
  } else {
    pager page;
    bool dir_printed = false, file_printed = false, files_begun = false;
    for (const auto& e : entries) {
      std::string description = describe(e.name);
      if (e.dir) {
        if (since > 0) continue;
        if (!page.stopped) dir_printed = true;
        page.show(entry_line(e, description));
        continue;
      }
      if (since > 0 && e.mtime < since) continue;
      if (!files_begun) {
        files_begun = true;
        if (dir_printed && !page.stopped) term_printf("\n");
      }
      if (!page.stopped) file_printed = true;
      page.show(entry_line(e, description));
    }
    if (file_printed) term_printf("\n");
  }
  if (read_ok && typed == "*.*" && since == 0) clean_up_descriptions();
}

void master_listing(int64_t since) {
  area_place before;
  for (const auto& a : area_list()) {
    if (a.hide || (since > 0 && a.rom)) continue;
    if (area_check(a.dir) >= 0 && area_enter(a.dir) >= 0 && holds_file("*.*", since)) {
      term_printf("\nDirectory of %s:\n", shown_directory().c_str());
      list_files("*.*", since);
    }
    child_hooks.check_carrier();
  }
  before.go_back();
}

void search_areas(const std::string& pattern) {
  area_place before;
  int found = 0;
  for (const auto& a : area_list()) {
    if (a.hide) continue;
    if (area_check(a.dir) >= 0 && area_enter(a.dir) >= 0 && holds_file(pattern, 0)) {
      term_printf("\nFound in %s:\n", shown_directory().c_str());
      list_files(current_dir() + "/" + pattern, -1);
      ++found;
    }
    child_hooks.check_carrier();
  }
  before.go_back();
  if (found == 0) term_printf("No items were found.\n");
}

const std::vector<std::string>& description_lines() { return desc.lines; }

std::string description_file_name() { return current_area.info.empty() ? conf.fileinfo : current_area.info; }

void add_description(const std::string& name, const std::string& description) {
  if (description.empty() || current_area.rom) return;
  std::string path = description_file_name();
  file_ptr f = open_shared_locked(path, "a+");
  if (!f) {
    report_error("descriptions", path.c_str());
    return;
  }
  rewind(f.get());
  bool more = false;
  std::vector<std::string> lines = read_lines(f.get(), 0, &more);
  if (conf.buflines > 0 && lines.size() >= static_cast<size_t>(conf.buflines)) return;
  char line[128];
  snprintf(line, sizeof line, "%s %.44s", name.c_str(), description.c_str());
  lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  if (!replace_file(path, joined(lines), 0644)) report_error("descriptions", path.c_str());
  load_descriptions();
}
