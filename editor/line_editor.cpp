// The line editor, the "Edit> " menu, external editors and uploaded text.
//
// Text typed into the line editor goes into the line buffer one line at a
// time, with word wrap, until a control line. The menu works on line
// numbers as the caller sees them (1..count); a range may be typed right
// after the command letter ("D5", "D 5 9") and a backwards range lists
// backwards. An external editor and an upload leave the text in a work
// file instead, which the writers of editor/message.h copy from; the
// module that used the text deletes the work file (finish_message_text).
#include "editor/line_editor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/text_file.h"
#include "editor/work_file.h"
#include "programs/extern.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/profile.h"

bool anonymousflag = false;
namespace {
const bool anonymousflag_resets = per_call_state(anonymousflag);
}  // namespace
// The editor's outside operations (receiving a file into the buffer),
// the real ones by default; tests put their own in.
editor_seams editor_seam;

bool no_receive_file(const std::string&) { return false; }

namespace {

// --- small helpers ---

// An account text field without the blanks that may pad it.
template <size_t N>
std::string field_text(const char (&f)[N]) {
  std::string s = pw_text(f);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// One key, shown back with a line feed.
int ask_key(const char* prompt) {
  term_printf("%s", prompt);
  int key = toupper(read_key());
  term_printf("%c\n", isprint(key) ? key : ' ');
  return key;
}

bool file_has_text(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// --- control lines ---

enum class control { none, menu, save, quit, help };

struct control_line {
  const char* text;
  control what;
};

// clang-format off
constexpr control_line control_lines[] = {
    {"/",   control::menu}, {".",   control::menu},
    {"/EX", control::menu}, {".EX", control::menu},
    {"/S",  control::save}, {".S",  control::save},
    {"/Q",  control::quit}, {".Q",  control::quit},
    {"/?",  control::help}, {".?",  control::help},
};
// clang-format on

control control_of(const std::string& line) {
  for (const auto& c : control_lines)
    if (strcasecmp(line.c_str(), c.text) == 0) return c.what;
  return control::none;
}

void control_help() { term_printf("\nType / when done, /q to quit, /s to save.\n\n"); }

// Word wrap for the lines of text, and off again on every way out. A
// word still waiting to wrap when entry ends has nowhere to go.
struct text_entry {
  text_entry() { terminal.word_wrap = conf.wordwrap > 0; }
  ~text_entry() {
    terminal.word_wrap = false;
    terminal.carry_over.clear();
  }
  text_entry(const text_entry&) = delete;
  text_entry& operator=(const text_entry&) = delete;
};

// --- entering lines ---

enum class entry_end { menu, save, quit };

// Append lines until a control line or a full buffer.
entry_end entry_loop() {
  text_entry wrapping;
  while (linebuffer.count() < linebuffer.capacity()) {
    term_input("%3d> ", linebuffer.count() + 1);
    std::string text = input_line.text;
    switch (control_of(text)) {
      case control::menu: return entry_end::menu;
      case control::save: return entry_end::save;
      case control::help: control_help(); continue;
      case control::quit:
        if (linebuffer.count() > 3 && !ask_yes("Okay to quit, without saving? ")) continue;
        linebuffer.clear();
        term_printf("Entry aborted.\n");
        return entry_end::quit;
      case control::none: linebuffer.add(text); break;
    }
  }
  term_printf("Too many lines.\n");
  return entry_end::menu;
}

// --- the menu ---

enum class menu_step { stay, save, quit };

// After a save or a quit from typing lines: the text counts when lines
// remain.
menu_step finished() { return linebuffer.count() > 0 ? menu_step::save : menu_step::quit; }

menu_step after_entry(entry_end end) { return end == entry_end::menu ? menu_step::stay : finished(); }

// Line numbers typed with a command: "D5", "D 5", "D 5 9", "D5 9",
// "del 5"; a sign is dropped. A number 0 counts as none.
struct line_range {
  int first = 0, last = 0;
  bool given = false, two = false;
};

line_range parse_range(const std::string& s, bool after_command) {
  size_t p = 0;
  if (after_command) {
    if (p < s.size()) ++p;
    while (p < s.size() && isalpha(static_cast<unsigned char>(s[p]))) ++p;
  }
  auto skip = [&] {
    while (p < s.size() && strchr(" \t,-+", s[p]) && s[p] != '\0') ++p;
  };
  auto number = [&](int& out) {
    if (p >= s.size() || !isdigit(static_cast<unsigned char>(s[p]))) return false;
    long v = 0;
    for (; p < s.size() && isdigit(static_cast<unsigned char>(s[p])); ++p)
      v = std::min(v * 10 + (s[p] - '0'), 1000000000L);
    out = static_cast<int>(v);
    return true;
  };
  line_range r;
  skip();
  if (!number(r.first) || r.first == 0) return r;
  r.given = true;
  skip();
  r.two = number(r.last);
  if (!r.two) r.last = r.first;
  return r;
}

// The range for D, E and I: asked for when none was typed; checked
// against the buffer.
bool range_for(const char* word, line_range& r) {
  int count = linebuffer.count();
  if (count == 0) {
    term_printf("Nothing to %s\n", word);
    return false;
  }
  if (!r.given) {
    term_input("%s (1-%d)? ", word, count);
    r = parse_range(input_line.text, false);
    if (!r.given) return false;
  }
  if (r.first > count || r.last > count) {
    term_printf("Line out of range 1-%d\n", count);
    return false;
  }
  return true;
}

menu_step do_nothing() { return menu_step::stay; }

menu_step append_lines() { return after_entry(entry_loop()); }

menu_step clear_text() {
  if (ask_yes("Ok to clear? ")) linebuffer.clear();
  return menu_step::stay;
}

menu_step delete_lines() {
  line_range r = parse_range(input_line.text, true);
  if (!range_for("Delete", r)) return menu_step::stay;
  linebuffer.remove(r.first, std::max(r.first, r.last));
  return menu_step::stay;
}

menu_step edit_line() {
  line_range r = parse_range(input_line.text, true);
  if (!range_for("Edit", r)) return menu_step::stay;
  std::string old = linebuffer.line(r.first);
  term_input("\n%3d: %s\n%3d: ", r.first, old.c_str(), r.first);
  if (!input_line.text.empty()) linebuffer.line(r.first) = input_line.text.substr(0, buffer_line_max);
  return menu_step::stay;
}

menu_step insert_lines() {
  if (linebuffer.count() == 0) return append_lines();
  line_range r = parse_range(input_line.text, true);
  if (!range_for("Insert", r)) return menu_step::stay;
  text_entry wrapping;
  for (int i = r.first;;) {
    if (linebuffer.full()) {
      term_printf("Too many lines.\n");
      return menu_step::stay;
    }
    term_input("%3d: ", i);
    std::string text = input_line.text;
    switch (control_of(text)) {
      case control::menu: return menu_step::stay;
      case control::save: return finished();
      case control::help: control_help(); continue;
      case control::quit:
        linebuffer.clear();
        term_printf("Entry aborted.\n");
        return finished();
      case control::none: linebuffer.insert(i++, text); break;
    }
  }
}

void list_lines(bool numbered) {
  line_range r = parse_range(input_line.text, true);
  int count = linebuffer.count();
  int first = 1, last = count;
  if (r.given) {
    first = std::clamp(r.first, 1, std::max(count, 1));
    last = std::clamp(r.last, 1, std::max(count, 1));
  }
  if (count > 0) {
    int step = first <= last ? 1 : -1;
    for (int i = first;; i += step) {
      terminal.paging_active = 1;
      int key = numbered ? term_printf("\n%3d: %s", i, linebuffer.line(i).c_str())
                         : term_printf("\n%s", linebuffer.line(i).c_str());
      if (output_interrupted(key) || i == last) break;
    }
  }
  term_printf("\n");
}

menu_step list_numbered() {
  list_lines(true);
  return menu_step::stay;
}

menu_step print_plain() {
  list_lines(false);
  return menu_step::stay;
}

menu_step quit_editor() {
  if (linebuffer.count() > 2) {
    term_input("Okay to quit? ");
    if (!input_line.yes && input_line.first != 'Q') return menu_step::stay;
  }
  return menu_step::quit;
}

menu_step save_text() {
  if (linebuffer.count() == 0) {
    term_printf("Blank message.\n");
    return menu_step::stay;
  }
  const std::string& argument = input_line.rest;
  anonymousflag = !argument.empty() && (argument[0] == 'A' || argument[0] == 'a');
  return menu_step::save;
}

bool upload_text();

menu_step upload() { return upload_text() ? menu_step::save : menu_step::stay; }

menu_step read_file() {
  std::string path = resolve_user_file(input_line.rest);
  if (path.empty()) return menu_step::stay;
  if (readfile(path, false)) term_printf("[..%d lines read..]\n", linebuffer.count());
  return menu_step::stay;
}

menu_step change_profile() {
  if (!call.cur_user) return menu_step::stay;
  const pwrec& u = *call.cur_user;
  term_printf("\nLevel %s: %s\n", field_text(u.pw_fake_level).c_str(), field_text(u.pw_comment).c_str());
  profile_editor();
  return menu_step::stay;
}

menu_step headers_or_help() {
  if (strncasecmp(input_line.text.c_str(), "HEL", 3) == 0)
    show_menu("edit");
  else
    header_dialogue();
  return menu_step::stay;
}

menu_step help_menu() {
  show_menu("edit");
  return menu_step::stay;
}

struct menu_key {
  const char* keys;  // first characters (upper case) that select the row
  menu_step (*run)();
};

// clang-format off
constexpr menu_key menu_keys[] = {
    {";",  do_nothing},
    {"A",  append_lines},
    {"C",  clear_text},
    {"D",  delete_lines},
    {"E",  edit_line},
    {"I",  insert_lines},
    {"L",  list_numbered},
    {"P",  print_plain},
    {"Q",  quit_editor},
    {"S",  save_text},
    {"U",  upload},
    {"Y",  read_file},
    {"R+", change_profile},
    {"H!", headers_or_help},
    {"?",  help_menu},
};
// clang-format on

// A caller who thinks he is still writing types text at the menu. A first
// word of two or more letters ("Second line here.", "Clear this up") is no
// command, so it must not save or clear. Commands are one letter, alone or
// with their numbers (D5, L 3 9); "help" and a command's whole name typed
// alone ("save", "quit") are understood too.
constexpr const char* command_names[] = {"append", "clear", "delete", "edit",   "insert", "list",
                                         "print",  "quit",  "save",   "upload", "help"};

bool text_at_the_menu() {
  if (input_line.last_word < 0) return false;
  const std::string& first = input_line.words[0];
  if (first.size() < 2 || !isalpha(static_cast<unsigned char>(first[0])) ||
      !isalpha(static_cast<unsigned char>(first[1])))
    return false;
  if (strncasecmp(first.c_str(), "HEL", 3) == 0) return false;
  if (input_line.last_word == 0)
    for (const char* name : command_names)
      if (strcasecmp(first.c_str(), name) == 0) return false;
  return true;
}

// The menu until the caller saves (true) or quits (false).
bool edit_menu() {
  for (;;) {
    term_input("\nEdit> ");
    char key = input_line.first;
    if (key == 0) continue;
    if (text_at_the_menu()) {
      term_printf("Type ? for menu (A adds lines, S saves)\n");
      continue;
    }
    const menu_key* row = nullptr;
    for (const auto& m : menu_keys)
      if (strchr(m.keys, key)) {
        row = &m;
        break;
      }
    if (!row) {
      term_printf("Type ? for menu\n");
      continue;
    }
    switch (row->run()) {
      case menu_step::stay: break;
      case menu_step::save: return true;
      case menu_step::quit: return false;
    }
  }
}

// --- uploaded text ---

// The first character of a line outside the printable range that is not
// a tab or a form feed; the byte 0 counts too (a text file has none).
int illegal_character(const std::string& line) {
  for (unsigned char c : line) {
    if (c >= 32 && c <= 126) continue;
    if (c == '\t' || c == '\f') return -1;
    return c;
  }
  return -1;
}

enum class upload_end { saved, to_menu, retry };

// Check a received file and ask what to do with it.
upload_end received_text(const std::string& path) {
  file_ptr f = open_text_for_reading(path, nullptr);
  if (!f) {
    term_printf("\n< unsuccessful >\n");
    release_work_file(path);
    return upload_end::to_menu;
  }
  line_reader reader(f.get(), 511);
  std::string line;
  int lines = 0;
  bool illegal = false;
  while (reader.next(line)) {
    ++lines;
    int c = illegal_character(line);
    if (c < 0) continue;
    // A byte 0 would end the message where it stands; it shows as a blank.
    term_printf("Illegal character %c (Hex %02X) at line %d\n", c == 0 ? ' ' : c, c, lines);
    illegal = true;
  }
  f.reset();
  term_printf("\n[..%d line(s) received..]\n", lines);
  if (lines == 0) {
    term_printf("\n< unsuccessful >\n");
    release_work_file(path);
    return upload_end::to_menu;
  }
  const char* question = conf.alter.empty() ? "\nList, Edit, Save, Retry, or Quit ? "
                                            : "\nList, Edit, Save, Headers, Retry, or Quit ? ";
  for (;;) {
    term_input("%s", question);
    switch (input_line.first) {
      case 'L': type_file(path); break;
      case 'E':
        if (lines > linebuffer.capacity()) {
          term_printf("File too large to be edited.\n");
          break;
        }
        readfile(path, false);
        release_work_file(path);
        return upload_end::to_menu;
      case 'H': header_dialogue(); break;
      case 'R': return upload_end::retry;
      case 'Q': release_work_file(path); return upload_end::to_menu;
      case 'S':
        if (illegal) {
          term_printf("Can't.. Illegal character, remember?\n");
          break;
        }
        linebuffer.in_file = true;
        linebuffer.work_file = path;
        return upload_end::saved;
      default: break;
    }
  }
}

// True when the text is now the uploaded work file.
bool upload_text() {
  for (;;) {
    if (!ask_yes("Upload text via %c protocol? ", call.protocol ? call.protocol : 'X')) return false;
    term_printf("\n");
    linebuffer.clear();
    std::string path = claim_work_file(caller_home(), "_upload");
    if (path.empty()) return false;
    if (!editor_seam.receive_file(path)) {
      term_printf("\n< unsuccessful >\n");
      release_work_file(path);
      return false;
    }
    switch (received_text(path)) {
      case upload_end::saved: return true;
      case upload_end::to_menu: return false;
      case upload_end::retry: release_work_file(path); continue;
    }
  }
}

// --- the external editor ---

bool abort_entry(const std::string& work) {
  release_work_file(work);
  linebuffer.in_file = false;
  linebuffer.work_file.clear();
  linebuffer.clear();
  term_printf("Entry aborted.\n");
  return false;
}

bool external_entry(const std::string& editor, bool prefilled) {
  std::string work = claim_work_file(caller_home(), "_edit");
  if (work.empty()) return abort_entry(work);
  if (prefilled && writefile(work) != 0) return abort_entry(work);
  const char* question = conf.alter.empty() ? "\nList, Edit, Save, or Quit ? "
                                            : "\nList, Edit, Save, Headers, or Quit ? ";
  for (;;) {
    // An editor that fails, or that leaves no text behind, has not given
    // the caller anything to save.
    int result = foreign("_editors", editor, work, nullptr, true);
    if (result != 0 || !file_has_text(work)) return abort_entry(work);
    linebuffer.in_file = true;
    linebuffer.work_file = work;
    for (bool again = false; !again;) {
      switch (ask_key(question)) {
        case 'E': again = true; break;
        case 'H': header_dialogue(); break;
        case 'L': type_file(work); break;
        case 'Q':
          release_work_file(work);
          linebuffer.clear();
          linebuffer.in_file = false;
          linebuffer.work_file.clear();
          return false;
        case 'S': linebuffer.clear(); return true;
        default: break;
      }
    }
  }
}

// --- the line editor ---

bool line_entry(bool prefilled) {
  if (prefilled) {
    term_printf("\n[...%d Lines...]\n", linebuffer.count());
    return edit_menu();
  }
  linebuffer.clear();
  entry_end end = entry_loop();
  if (end != entry_end::menu) return linebuffer.count() > 0;
  return edit_menu();
}

// The whole content of a file; empty when it cannot be read.
std::string file_content(const std::string& path) {
  file_ptr f = open_text_for_reading(path, nullptr);
  std::string text;
  if (!f) return text;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  return text;
}

using text_lines = std::vector<std::string>;

text_lines split_lines(const std::string& text) {
  text_lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Another caller saved the same file while this one edited it: base is
// the text both started from, ours and theirs the two results. Where the
// lines each side changed do not meet, both changes are kept in place; where
// they meet, that stretch holds their version and then ours. Nothing either
// side wrote is lost.
std::string merge_edits(const std::string& base_text, const std::string& ours_text, const std::string& theirs_text) {
  if (ours_text == base_text) return theirs_text;
  if (theirs_text == base_text || theirs_text == ours_text) return ours_text;
  text_lines o = split_lines(base_text), a = split_lines(ours_text), t = split_lines(theirs_text);
  struct change {
    size_t start, base_end, end;  // o[start, base_end) became x[start, end)
  };
  auto changed = [&o](const text_lines& x) {
    size_t p = 0;
    while (p < o.size() && p < x.size() && o[p] == x[p]) ++p;
    size_t s = 0;
    while (s < o.size() - p && s < x.size() - p && o[o.size() - 1 - s] == x[x.size() - 1 - s]) ++s;
    return change{p, o.size() - s, x.size() - s};
  };
  change ca = changed(a), ct = changed(t);
  auto take = [](text_lines& out, const text_lines& from, size_t begin, size_t end) {
    out.insert(out.end(), from.begin() + static_cast<long>(begin), from.begin() + static_cast<long>(end));
  };
  text_lines out;
  bool same_point = ca.start == ca.base_end && ct.start == ct.base_end && ca.start == ct.start;
  if (!same_point && (ca.base_end <= ct.start || ct.base_end <= ca.start)) {
    bool ours_first = ca.base_end <= ct.start;
    const change& first = ours_first ? ca : ct;
    const change& second = ours_first ? ct : ca;
    const text_lines& x = ours_first ? a : t;
    const text_lines& y = ours_first ? t : a;
    take(out, o, 0, first.start);
    take(out, x, first.start, first.end);
    take(out, o, first.base_end, second.start);
    take(out, y, second.start, second.end);
    take(out, o, second.base_end, o.size());
  } else {
    size_t lo = std::min(ca.start, ct.start), hi = std::max(ca.base_end, ct.base_end);
    take(out, o, 0, lo);
    take(out, t, lo, hi + ct.end - ct.base_end);
    take(out, a, lo, hi + ca.end - ca.base_end);
    take(out, o, hi, o.size());
  }
  std::string merged;
  for (const auto& l : out) merged += l;
  return merged;
}

// Replace the file with the text just entered. The text is written beside
// it first, so a failure leaves the old file as it was. base is the file's
// text when the edit began: if another caller saved the file since, the
// two edits are merged instead of this one replacing theirs. The file's
// lock is held from that look to the rename.
bool replace_with_text(const std::string& path, const std::string& base) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    report_error("write text", path.c_str());
    return false;
  }
  struct stat st {};
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  msgsource text{linebuffer.in_file, linebuffer.work_file, 0, 0};
  if (append_body(temp, text, "w") != 0) {
    unlink(temp.c_str());
    return false;
  }
  file_ptr held = open_shared_locked(path, "r+");  // none for a file not yet made
  std::string theirs = held ? file_content(path) : std::string();
  if (theirs != base) {
    std::string merged = merge_edits(base, file_content(temp), theirs);
    file_ptr out(fopen(temp.c_str(), "w"));
    if (!out || fwrite(merged.data(), 1, merged.size(), out.get()) != merged.size() || fflush(out.get()) != 0) {
      unlink(temp.c_str());
      return false;
    }
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  if (held) unlock_file(held.get());
  return true;
}

}  // namespace

std::string caller_editor() {
  if (!call.cur_user) return "";
  const pwrec& u = *call.cur_user;
  std::string name = caller_line.local_only ? field_text(u.pw_console_editor) : field_text(u.pw_editor);
  if (name.empty() || strcasecmp(name.c_str(), "none") == 0 || strcasecmp(name.c_str(), "line") == 0) return "";
  if (!extern_exists("_editors", name)) return "";
  return name;
}

bool enter_message(bool introduction, bool prefilled) {
  linebuffer.in_file = false;
  linebuffer.work_file.clear();
  std::string editor = caller_editor();
  if (!editor.empty()) return external_entry(editor, prefilled);
  if (introduction && prefilled) {
    // The text is already there (quoted, or read from a file): the caller
    // starts at the menu, not on a new line of text.
    term_printf("\nThe text is in the editor and you are at its Edit> menu.\n");
    term_printf("Type A to add lines (a single / when done), L to list, S to save, Q to quit, ? for more.\n");
  } else if (introduction) {
    term_printf("\nEnter message, single / when done.\n");
    term_printf("/s to save or /q to quit without saving.\n\n");
  }
  return line_entry(prefilled);
}

void finish_message_text() {
  if (linebuffer.in_file) release_work_file(linebuffer.work_file);
  linebuffer.in_file = false;
  linebuffer.work_file.clear();
}

bool edit_text_file(const std::string& path, bool ask_to_create) {
  std::string editor = caller_editor();
  if (!editor.empty()) {
    foreign("_editors", editor, path, nullptr, true);
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  std::string base = file_content(path);
  if (!readfile(path, ask_to_create)) return false;
  if (!enter_message(false, true)) {
    finish_message_text();
    return false;
  }
  bool written = replace_with_text(path, base);
  finish_message_text();
  return written;
}
