// The account editor and the commands built on it: admin, validate, prefs.
//
// The editor walks an item list: fields of the account record by number,
// flags by label, and line breaks. It shows the whole list, moves back to
// the top and asks each item in turn over the shown values.
#include "users/admin.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"
#include "users/login.h"

namespace {

enum class fkind { text, byte, s16, u16, s32, chr, date, password };

struct field_def {
  int number;
  fkind kind;
  bool read_only;
  int limit;
  const char* label;
  void* (*at)(pwrec&);
  size_t width;  // of a text field
};

#define AT(member) [](pwrec& r) -> void* { return &r.member; }
#define TEXT(member) AT(member), sizeof(pwrec::member)

// clang-format off
const field_def field_table[] = {
    {-1,  fkind::text,     true,  10, "Username",             TEXT(pw_name)},
    {-2,  fkind::chr,      false, 0,  "Transfer protocol",    AT(pw_protocol), 0},
    {-3,  fkind::text,     false, 11, "Group membership",     TEXT(pw_group)},
    {-4,  fkind::s32,      false, 0,  "Account (not used)",   AT(pw_account), 0},
    {-5,  fkind::password, false, 64, "Password",             AT(pw_password), 0},
    {-6,  fkind::text,     false, 22, "Full Identity",        TEXT(pw_identity)},
    {-7,  fkind::text,     false, 21, "Phone number",         TEXT(pw_phone)},
    {-8,  fkind::text,     false, 39, "Kobble system shell",  TEXT(pw_shell)},
    {-9,  fkind::text,     false, 8,  "External editor",      TEXT(pw_editor)},
    {-10, fkind::text,     false, 8,  "Console editor",       TEXT(pw_console_editor)},
    {-11, fkind::byte,     false, 0,  "Page length",          AT(pw_page_length), 0},
    {-12, fkind::byte,     false, 0,  "Privilege level",      AT(pw_privilege), 0},
    {-13, fkind::byte,     false, 0,  "Access level",         AT(pw_access), 0},
    {-14, fkind::u16,      false, 0,  "Total calls to date",  AT(pw_calls), 0},
    {-15, fkind::date,     false, 0,  "Date of last login",   AT(pw_last_login), 0},
    {-16, fkind::text,     false, 64, "Comment text",         TEXT(pw_comment)},
    {-17, fkind::u16,      false, 0,  "Messages posted",      AT(pw_posts), 0},
    {-18, fkind::s32,      false, 0,  "Last message counter", AT(pw_last_msg), 0},
    {-19, fkind::u16,      false, 0,  "Voting index",         AT(pw_vote_index), 0},
    {-20, fkind::u16,      false, 0,  "Kilobytes Uploaded",   AT(pw_kb_up), 0},
    {-21, fkind::u16,      false, 0,  "Kilobytes Downloaded", AT(pw_kb_down), 0},
    {-22, fkind::u16,      false, 0,  "Last mail counter",    AT(pw_last_mail), 0},
    {-23, fkind::text,     false, 22, "First/Real name",      TEXT(pw_realname)},
    {-24, fkind::text,     false, 6,  "Fake level string",    TEXT(pw_fake_level)},
    {-25, fkind::text,     false, 8,  "Terminal emulation",   TEXT(pw_terminal)},
    {-26, fkind::date,     false, 0,  "Date of last NEW scan", AT(pw_last_newscan), 0},
    {-27, fkind::date,     false, 0,  "Date of first login",  AT(pw_first_login), 0},
    {-28, fkind::u16,      false, 0,  "Minutes on today",     AT(pw_minutes_today), 0},
};
// clang-format on
#undef TEXT
#undef AT

// An item of a list: a field or flag by its label, or a line break (null).
using items = std::vector<const char*>;

struct section {
  char letter;
  const char* title;
  items list;
};

// clang-format off
const section sections[] = {
    {'S', "Security", {"Password", "Access level", "Fake level string", "Privilege level", "Group membership",
                       "Kobble system shell", nullptr, "Inform EVENTS of account use", "User can change password",
                       "Leave no traces (permanent poof)", "Enforce time limits", "Permit local access only",
                       "Splash file after login"}},
    {'F', "Files section", {"Transfer protocol", "Kilobytes Uploaded", "Kilobytes Downloaded", nullptr,
                            "Allow access to FILES section", "User can upload files", "User can download files",
                            "Enforce file transfer ratios", "File section manager"}},
    {'N', "News and mail", {"Messages posted", "Date of last NEW scan", "Last mail counter", nullptr,
                            "Mail to local users", "Network mail outside system", "Post on local forums",
                            "Post to Usenet newgroups", "Post to moderated newsgroups", "Use of JOIN or KILL files"}},
    {'T', "Terminal & Editor", {"External editor", "Console editor", "Terminal emulation", "Page length", nullptr,
                                "Disable pager reading messages", "Uppercase mapped to lowercase",
                                "Wolverine Logan mode", "Generate fake line noise"}},
    {'R', "Restrictions", {"Chat/page sysop ok", "Cookies accepted from user", "Feedback accepted",
                           "Change entries in JOURNAL", "Permit POOF after first call", "User can create PLAN file",
                           "Manipulate files in /user dir"}},
    {'E', "Edit Profile", {"Username", "Full Identity", "First/Real name", "Phone number", "Access level",
                           "Fake level string", "Comment text"}},
    {'M', "Miscellanous", {"Date of first login", "Date of last login", "Minutes on today", "Voting index"}},
};
// clang-format on

const items preferences_list = {"Disable pager reading messages", "Uppercase mapped to lowercase",
                                "Wolverine Logan mode"};

const items& list_items(item_list l) {
  switch (l) {
    case item_list::security: return sections[0].list;
    case item_list::files: return sections[1].list;
    case item_list::news: return sections[2].list;
    case item_list::terminal: return sections[3].list;
    case item_list::restrictions: return sections[4].list;
    case item_list::profile:
    case item_list::validation: return sections[5].list;
    case item_list::misc: return sections[6].list;
    case item_list::preferences: return preferences_list;
  }
  return preferences_list;
}

const field_def* find_field(const char* label) {
  for (const auto& f : field_table)
    if (strcmp(f.label, label) == 0) return &f;
  return nullptr;
}

std::string value_text(pwrec& rec, const field_def& f) {
  void* p = f.at(rec);
  char buf[96];
  switch (f.kind) {
    case fkind::text: return std::string(static_cast<char*>(p), strnlen(static_cast<char*>(p), f.width));
    case fkind::password:
      // The password itself is never shown: only whether there is one,
      // and whether it still follows the old 8-character rule.
      if (password_locked(rec)) return "*locked*";
      if (!has_password(rec)) return "";
      return password_old_form(rec) ? "(set, old rule)" : "(set)";
    case fkind::byte: snprintf(buf, sizeof buf, "%d", *static_cast<int8_t*>(p)); return buf;
    case fkind::s16: snprintf(buf, sizeof buf, "%d", *static_cast<int16_t*>(p)); return buf;
    case fkind::u16: snprintf(buf, sizeof buf, "%u", *static_cast<uint16_t*>(p)); return buf;
    case fkind::s32: {
      int32_t v;
      memcpy(&v, p, 4);
      snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
      return buf;
    }
    case fkind::chr: snprintf(buf, sizeof buf, "%c", *static_cast<char*>(p)); return buf;
    case fkind::date: return shown_time(0, *static_cast<uint32_t*>(p));
  }
  return "";
}

// A date typed in the form "16-Dec-92 09:30".
bool parse_date(const std::string& s, int64_t& t) {
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() < 9) return false;
  int day = atoi(s.c_str());
  int month = 0;
  for (size_t i = 3; i + 3 <= s.size() && !month; ++i)
    for (int m = 0; m < 12; ++m)
      if (strncasecmp(s.c_str() + i, months[m], 3) == 0) {
        month = m + 1;
        break;
      }
  if (!month || day < 1 || day > 31) return false;
  int year = static_cast<int>(read_number(s.c_str() + 7, 0, 9999));
  year += year < 70 ? 2000 : 1900;
  int hour = s.size() > 10 ? static_cast<int>(read_number(s.c_str() + 10, -99, 99)) : 0;
  int minute = s.size() > 13 ? static_cast<int>(read_number(s.c_str() + 13, -99, 99)) : 0;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;  // summer time as the platform's rule has it for that date
  t = local_to_system(local);
  return true;
}

// Store a typed answer into a field; false when it was refused.
bool set_value(pwrec& rec, const field_def& f, const std::string& typed) {
  void* p = f.at(rec);
  long n = atol(typed.c_str());
  switch (f.kind) {
    case fkind::text: {
      std::string v = trim_right(typed).substr(0, std::min<size_t>(f.limit, f.width - 1));
      memset(p, 0, f.width);
      memcpy(p, v.data(), v.size());
      break;
    }
    case fkind::password: {
      std::string password = trim_right(typed);
      if (password.size() > static_cast<size_t>(f.limit)) {
        term_printf("( A password has at most %d characters; it was not changed. )\n", f.limit);
        return false;
      }
      return set_password(rec, password);
    }
    case fkind::byte: *static_cast<uint8_t*>(p) = static_cast<uint8_t>(n); break;
    case fkind::s16:
    case fkind::u16: *static_cast<uint16_t*>(p) = static_cast<uint16_t>(n); break;
    case fkind::s32: {
      int32_t v = static_cast<int32_t>(n);
      memcpy(p, &v, 4);
      break;
    }
    case fkind::chr: *static_cast<char*>(p) = static_cast<char>(toupper(static_cast<unsigned char>(typed[0]))); break;
    case fkind::date: {
      int64_t t = 0;
      if (parse_date(typed, t)) *static_cast<uint32_t*>(p) = static_cast<uint32_t>(t);
      break;
    }
  }
  return true;
}

bool flag_shown(const char* label) {
  const pwflag_def* d = find_pwflag(label);
  return d && !d->hidden;
}

void show_item(pwrec& rec, const char* label) {
  if (!label) {
    term_printf("\n");
    return;
  }
  if (const field_def* f = find_field(label)) {
    term_printf("%32.32s   %s\n", label, value_text(rec, *f).c_str());
    return;
  }
  if (!flag_shown(label)) return;
  const pwflag_def* d = find_pwflag(label);
  int raw = 0;
  bool on = pwflag(rec, d->group, d->bit, &raw);
  term_printf("%32.32s %c %c\n", label, raw ? '+' : ' ', on ? 'Y' : 'N');
}

// Ask one item; true when it changed (or was answered so). With
// show_current the prompt carries the current value in brackets, for the
// lists that are asked below the shown values rather than over them.
bool ask_item(pwrec& rec, const char* label, bool show_current) {
  if (!label) {
    term_printf("\n");
    return false;
  }
  if (const field_def* f = find_field(label)) {
    if (f->read_only) {
      show_item(rec, label);
      return false;
    }
    std::string current;
    if (show_current) current.append("[").append(value_text(rec, *f)).append("] ");
    // Nothing of a password reaches the screen or the capture file.
    if (f->kind == fkind::password) terminal.echo_override = -1;
    term_input("%32.32s   %s", label, current.c_str());
    std::string typed = input_line.text;
    if (typed.empty()) return false;
    return set_value(rec, *f, typed);
  }
  if (!flag_shown(label)) return false;
  const pwflag_def* d = find_pwflag(label);
  int raw = 0;
  bool on = pwflag(rec, d->group, d->bit, &raw);
  if (show_current)
    term_input("%32.32s %c [%c] ", label, raw ? '+' : ' ', on ? 'Y' : 'N');
  else
    term_input("%32.32s %c ", label, raw ? '+' : ' ');
  char c = static_cast<char>(toupper(static_cast<unsigned char>(input_line.text[0])));
  if (c != 'Y' && c != 'N') return false;
  setpwflag(rec, d->group, d->bit, c == 'Y');
  return true;
}

}  // namespace

int admin_place_account(pwrec& rec, const std::string& name) {
  put_pw_text(rec.pw_name, name, 10);
  // The record and its name in the index are placed as one step: a call
  // cut off in between leaves a note by which the next writer of the
  // password file finishes or undoes it (see placepw).
  int placed = placepw(rec);
  if (placed == 0) return admin_no_room;
  if (placed == pw_write_failed) return admin_no_user;
  if (placed < 0) return admin_user_exists;
  rec.pw_recno = placed;
  return admin_ok;
}

namespace {

bool name_taken(std::string name) { return findpw(name) != 0; }

// After editing the caller's own account, its values take effect at once.
void refresh_if_own(const pwrec& rec) {
  if (!call.cur_user || call.cur_user->pw_recno != rec.pw_recno) return;
  if (pwrec_ptr fresh = loadpw(rec.pw_recno)) {
    call.cur_user = std::move(fresh);
    note_cur_user_read();
  }
  status_line();
  setcall(*call.cur_user);
}

int edit_sections(char letter, const std::string& name) {
  // The editor reads the account from the file: on the caller's own
  // account, what the call changed and has not written yet is written
  // first, so that it is neither shown stale nor lost when the edited
  // record is saved and taken back.
  if (call.cur_user && strcasecmp(pw_text(call.cur_user->pw_name).c_str(), name.c_str()) == 0) save_cur_user();
  pwrec_ptr rec = getpw(name);
  if (!rec) return admin_no_user;
  bool changed = false;
  for (const auto& s : sections) {
    if (letter != '*' && letter != s.letter) continue;
    clear_screen();
    term_printf("\n%s (%s)\n\n", s.title, name.c_str());
    for (const char* item : s.list) show_item(*rec, item);
    term_send_raw(terminal.ansi_mode ? "\x1b[H" : "\r");
    term_printf("\n%s (%s)\n\n", s.title, name.c_str());
    // Without a cursor that goes back to the top, the questions come
    // below the shown values and say the value they would change.
    for (const char* item : s.list) changed |= ask_item(*rec, item, !terminal.ansi_mode);
  }
  if (changed) {
    savepw(*rec);
    refresh_if_own(*rec);
  }
  return changed ? 1 : admin_ok;
}

const char* result_text(int result) {
  switch (result) {
    case admin_not_command: return "Not an ADMIN command";
    case admin_few_arguments: return "Insufficient arguments";
    case admin_no_user: return "No such user";
    case admin_user_exists: return "User already exists";
    case admin_no_default: return "No default account";
    case admin_no_room: return "No room for new accounts";
  }
  return nullptr;
}

bool privileged() {
  if (call.privilege >= 7) return true;
  term_printf("\nInsufficient Privilege.\n");
  return false;
}

}  // namespace

bool editlist(pwrec& rec, item_list list) {
  for (const char* item : list_items(list)) show_item(rec, item);
  bool changed = false;
  for (const char* item : list_items(list)) changed |= ask_item(rec, item, true);
  return changed;
}

int admin_add_account(const std::string& name) {
  if (name.empty()) return admin_few_arguments;
  if (name_taken(name)) return admin_user_exists;
  pwrec_ptr rec = getpw("default");
  if (!rec) return admin_no_default;
  int result = admin_place_account(*rec, name);
  if (result != admin_ok) return result;
  if (editlist(*rec, item_list::validation)) savepw(*rec);
  return 1;
}

int admin_copy_account(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return admin_few_arguments;
  if (name_taken(to)) return admin_user_exists;
  pwrec_ptr rec = getpw(from);
  if (!rec) return admin_no_user;
  int result = admin_place_account(*rec, to);
  return result == admin_ok ? 1 : result;
}

int admin_delete_account(const std::string& name) {
  if (name.empty()) return admin_few_arguments;
  // The name leaves the index and the record is marked deleted as one
  // step: a call cut off in between leaves a note by which the next writer
  // of the password file finishes it (see removepw). A deletion that could
  // not even be noted is said in the events log.
  if (removepw(name) <= 0) return admin_no_user;
  return 1;
}

// The result: negative for the messages, 1 when something changed, 0 else.
int admincmd(const std::string& word, std::string arg1, std::string arg2) {
  arg1 = to_lower(arg1);
  arg2 = to_lower(arg2);
  if (word.empty()) return admin_ok;
  char c = static_cast<char>(toupper(static_cast<unsigned char>(word[0])));
  switch (c) {
    case 'A': return admin_add_account(arg1);
    case 'C': return admin_copy_account(arg1, arg2);
    case 'D': return admin_delete_account(arg1);
    case '?':
    case 'H': show_topic("help", "", "admin"); return admin_ok;
    case '*':
    case 'S':
    case 'F':
    case 'N':
    case 'T':
    case 'R':
    case 'E':
    case 'M':
      if (arg1.empty()) return admin_few_arguments;
      return edit_sections(c, arg1);
  }
  return admin_not_command;
}

namespace {

void run_admin_line(const command_line& line) {
  std::string w0 = line.word(0);
  std::string w1 = line.word(1);
  std::string w2 = line.word(2);
  int result = admincmd(w0, w1, w2);
  if (result > 0) log_event("admin %s %s %s", w0.c_str(), to_lower(w1).c_str(), to_lower(w2).c_str());
  if (const char* text = result_text(result)) term_printf("\n%s\n", text);
}

}  // namespace

void admin_command(const std::string& rest) {
  if (!privileged()) return;
  if (!rest.empty()) {
    run_admin_line(split_line(rest));
    return;
  }
  for (;;) {
    term_input("\nAdmin> ");
    if (input_line.first == 'Q') return;
    run_admin_line(input_line);
  }
}

void prefs_command() {
  if (!call.cur_user) return;
  if (editlist(*call.cur_user, item_list::preferences)) save_cur_user();
}

namespace {

std::string queue_path() { return conf.paths.system + "/validate"; }
std::string fresh_queue_path() { return conf.paths.system + "/validate.new"; }

std::string queue_line_name(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The names in the queue as it stands; none when there is no queue.
std::vector<std::string> queued_names() {
  std::vector<std::string> names;
  file_ptr q = open_shared_locked(queue_path(), "r");
  if (!q) return names;
  char* line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, q.get()) >= 0) names.push_back(queue_line_name(line));
  free(line);
  unlock_file(q.get());
  return names;
}

bool still_queued(const std::string& name) {
  for (const auto& n : queued_names())
    if (same_nocase(n, name)) return true;
  return false;
}

enum class taken { done, absent, failed };

// Take a name out of the queue the moment its account was dealt with, so
// that a call cut off later leaves the queue as it should be. The queue's
// lock is held from the look at the queue to its rewrite: `act` (saving or
// deleting the account) runs only while the name is still queued, so that
// two nodes never deal with one account at once, and signups on other
// nodes wait to append. The queue is rewritten whole beside itself and
// renamed into place; when that fails it is reported and the old queue
// stays as it was.
taken take_from_queue(const std::string& name, const std::function<bool()>& act) {
  std::string queue = queue_path(), fresh = fresh_queue_path();
  file_ptr q = open_shared_locked(queue, "r+");
  if (!q) {
    if (errno == ENOENT) return taken::absent;
    report_error("validate", queue.c_str());
    return taken::failed;
  }
  // The lock is released with the file when q is closed, on every path.
  std::vector<std::string> lines;
  bool found = false;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, q.get())) >= 0) {
    std::string l(line, static_cast<size_t>(n));
    if (same_nocase(queue_line_name(l), name))
      found = true;
    else
      lines.push_back(std::move(l));
  }
  free(line);
  if (!found) return taken::absent;
  if (act && !act()) return taken::failed;
  file_ptr out = open_file(fresh, "w");
  if (!out) {
    report_error("validate", fresh.c_str());
    return taken::failed;
  }
  for (const auto& l : lines) fwrite(l.data(), 1, l.size(), out.get());
  bool written = !ferror(q.get()) && fflush(out.get()) == 0 && fsync(fileno(out.get())) == 0 && !ferror(out.get());
  out.reset();
  if (!written || rename(fresh.c_str(), queue.c_str()) != 0) {
    report_error("validate", queue.c_str());
    remove(fresh.c_str());
    return taken::failed;
  }
  return taken::done;
}

}  // namespace

void queue_for_validation(const std::string& name) {
  // The validate command may be replacing the queue right now: append to
  // the file the path names once the lock is ours.
  file_ptr f = open_shared_locked(queue_path(), "a");
  if (!f) return;
  fprintf(f.get(), "%s\n", name.c_str());
  fflush(f.get());
  unlock_file(f.get());
}

bool unqueue_validation(const std::string& name) { return take_from_queue(name, {}) != taken::failed; }

namespace {

// Answers to the question about one queued account.
enum class verdict { validated, killed, kept, stop };

bool dealt_with(taken t, const std::string& name) {
  if (t == taken::done) return true;
  if (t == taken::absent)
    term_printf("\n%s was dealt with on another node meanwhile; nothing was changed.\n", name.c_str());
  else
    term_printf("\n%s stays in the queue.\n", name.c_str());
  return false;
}

verdict validate_one(const std::string& name, pwrec& rec) {
  term_input("Validate %s (%s) %s at %s - y/n/kill? ", name.c_str(), rec.pw_identity, rec.pw_realname, rec.pw_phone);
  if (input_line.yes) {
    if (!editlist(rec, item_list::validation)) {
      term_printf("\n%s was not validated: nothing was changed. The name stays in the queue.\n", name.c_str());
      return verdict::kept;
    }
    taken t = take_from_queue(name, [&rec] { return savepw(rec); });
    return dealt_with(t, name) ? verdict::validated : verdict::kept;
  }
  if (input_line.first == 'K') {
    if (!ask_yes("Delete the account %s (%s) for good (y/n)? ", name.c_str(), rec.pw_identity)) {
      term_printf("%s stays in the queue.\n", name.c_str());
      return verdict::kept;
    }
    taken t = take_from_queue(name, [&name] { return admin_delete_account(name) > 0; });
    return dealt_with(t, name) ? verdict::killed : verdict::kept;
  }
  if (input_line.first == 'Q') return verdict::stop;
  return verdict::kept;
}

}  // namespace

// Every account the sysop dealt with leaves the queue at once; the others
// stay. Names another node dealt with meanwhile are passed over.
void validate_command() {
  if (!privileged()) return;
  term_printf("\n");
  int validated = 0, killed = 0;
  for (const std::string& name : queued_names()) {
    if (!still_queued(name)) continue;
    pwrec_ptr rec = getpw(name);
    if (!rec) {  // a name without an account leaves the queue
      unqueue_validation(name);
      continue;
    }
    verdict v = validate_one(name, *rec);
    if (v == verdict::stop) break;
    validated += v == verdict::validated;
    killed += v == verdict::killed;
  }
  if (validated || killed) log_event("Validated %d user(s), %d killed", validated, killed);
  term_printf("Validated %d user(s), %d killed\n", validated, killed);
}
