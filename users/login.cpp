// The login dialogue and signup.
//
// A caller gets three attempts at name and password; unknown names are
// asked for a password all the same, so a caller cannot tell which names
// exist. Newcomers answer the questions of the signup script and get an
// account copied from "default". Whatever ends the dialogue without a login
// drops the line.
#include "users/login.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/process.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "term/detect.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/admin.h"

namespace {
bool no_mail_aliases(const std::string&) { return false; }
}  // namespace
// A hook: the mail section's alias check (app/wiring.cpp).
bool (*mail_alias_hook)(const std::string& name) = no_mail_aliases;

namespace {

constexpr const char* hangup_words[] = {"bye", "logoff", "logout", "off", "quit"};

bool is_hangup_word(const std::string& answer) {
  for (const char* w : hangup_words)
    if (strcasecmp(answer.c_str(), w) == 0) return true;
  return false;
}

// Read an answer; a hang-up word drops the line at once.
std::string answer_line() {
  term_input();
  std::string answer = trim_right(input_line.text);
  if (is_hangup_word(answer)) drop_line();
  return answer;
}

bool on_today(int64_t t) {
  if (t == 0) return false;
  return format_time(2, t) == format_time(2, now());
}

// Run the "command" entry of "_system" (or another hook) for a captive or
// signup command: run mode 0 keeps the console, 1 hands it to the caller.
// A template that inserts values the caller chose (the identity, say) is
// kept away from the command interpreter when those hold shell characters.
void run_hook(const char* entry, const std::string& text, int mode, const std::string& templ = "") {
  foreign("_system", entry, text, nullptr, mode == 1, !caller_values_safe(templ));
}

// The login and signup prompts give up after 300 seconds.
int64_t dialogue_start = 0;

}  // namespace

int level_class_of(int access) { return access < 0 ? 0 : access > 9 ? 9 : access; }

void setcall(const pwrec& rec) {
  call.level_class = level_class_of(rec.pw_access);
  call.sysop_mode = rec.pw_privilege == 9;
  call.privilege = rec.pw_privilege;
  call.protocol = rec.pw_protocol ? rec.pw_protocol : 'X';
  terminal.page_length = rec.pw_page_length >= 10 && rec.pw_page_length <= 100 ? rec.pw_page_length : 21;
}

int timeleft() { return call.time_left - static_cast<int>((now() - call.login_time) / 60); }

void timecheck() {
  if (call.sysop_mode || caller_line.local_only || !call.cur_user) return;
  if (!pwflag(*call.cur_user, "Enforce time limits")) return;
  int left = timeleft();
  if (left <= 0) {
    show_text("time");
    end_call("TIME");
  }
  if (left <= 5) term_printf("%s: only %d minute(s) left - logout please\n\n", conf.node.c_str(), left);
}

std::optional<int> caller_time_left() {
  if (!call.cur_user) return std::nullopt;
  return timeleft();
}

char caller_protocol() { return call.cur_user ? call.protocol : 0; }

bool refused(const std::string& text) {
  FILE* f = fopen((conf.paths.system + "/refuse").c_str(), "r");
  if (!f) return false;
  char buf[256];
  bool hit = false;
  while (!hit && fgets(buf, sizeof buf, f)) {
    buf[strcspn(buf, "\r\n")] = '\0';
    if (buf[0] && contains_nocase(text, buf)) hit = true;
  }
  fclose(f);
  return hit;
}

bool checkname(const std::string& typed) {
  std::string name = to_lower(typed.substr(0, 8));
  if (name.empty() || name[0] < 'a' || name[0] > 'z') {
    term_printf("\n( First character must be a-z. )\n");
    return false;
  }
  for (char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
      term_printf("\n( Illegal character: \"%c\" )\n", c);
      return false;
    }
  }
  std::string key = name;
  // A name that mail would deliver elsewhere (an alias) is taken too.
  bool taken = findpw(key) != 0 || list_has(conf.new_words, name) || mail_alias_hook(name) ||
               strcasecmp(name.c_str(), "LOGIN") == 0 || strcasecmp(name.c_str(), "ORPHAN") == 0;
  if (taken) {
    term_printf("\n( That name is already in use. )\n");
    return false;
  }
  if (refused(name)) {
    log_event("Entry Refused - %s", name.c_str());
    drop_line();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Signup

namespace {

enum class question { print, confirm, ask, identity, name, phone, password, first, age, require, comment, run };

struct signup_keyword {
  const char* word;
  question kind;
};

constexpr signup_keyword signup_table[] = {
    {"print", question::print},       {"confirm", question::confirm}, {"ask", question::ask},
    {"identity", question::identity}, {"name", question::name},       {"phone", question::phone},
    {"password", question::password}, {"first", question::first},     {"age", question::age},
    {"require", question::require},   {"comment", question::comment}, {"do", question::run},
};

constexpr size_t max_answers = 32;

struct signup_answers {
  std::string identity, name, phone, password, first, comment;
  int age = 0;
  std::vector<std::string> list;
  std::string last_line;
  // What the caller answered, as it was kept, each after the prompt that
  // asked for it: shown back before a "confirm" question. The password's
  // line is shown but never captured.
  struct reviewed {
    std::string line;
    bool secret;
  };
  std::vector<reviewed> review;
};

// The keyword of a "*" line: the last table entry whose word begins the
// text after the "*", compared without regard to case.
const signup_keyword* match_keyword(const std::string& text) {
  const signup_keyword* found = nullptr;
  for (const auto& k : signup_table)
    if (strncasecmp(text.c_str(), k.word, strlen(k.word)) == 0) found = &k;
  return found;
}

[[noreturn]] void malconfigured(const std::string& line) {
  term_printf("kobble -- SIGNUP file malconfigured: %s\n", line.c_str());
  end_program(conf.fail);
}

// The question text runs to a line holding "~"; the part before the "~" is
// the prompt. A script that ends first is malconfigured.
std::string read_question(FILE* script, const std::string& keyword_line, std::vector<std::string>& text) {
  char buf[88];
  while (fgets(buf, sizeof buf, script)) {
    std::string l = buf;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    size_t tilde = l.find('~');
    if (tilde != std::string::npos) return l.substr(0, tilde);
    text.push_back(l);
  }
  malconfigured(keyword_line);
}

// A refused answer says why before the question is asked again.
bool refuse(const char* reason) {
  term_printf("\n( %s )\n", reason);
  return false;
}

bool long_enough(const std::string& a, size_t least) {
  if (a.size() >= least) return true;
  char reason[64];
  snprintf(reason, sizeof reason, "At least %zu characters, please.", least);
  return refuse(reason);
}

bool answer_valid(question q, const std::string& a) {
  switch (q) {
    case question::identity: return long_enough(a, 4);
    case question::name:
      // Only 8 characters of a login name count: a longer one would be cut
      // behind the caller's back, so it is refused instead.
      if (a.size() > 8) return refuse("A login name has at most 8 characters.");
      return long_enough(a, 2) && checkname(a);
    case question::phone:
      if (a.size() >= 6 || (!a.empty() && a[0] == '+')) return true;
      return refuse("At least 6 characters, or a number beginning with \"+\".");
    case question::password:
      if (!a.empty() && a[0] == '*') return refuse("A password may not begin with \"*\".");
      if (a.size() > password_max) return refuse("A password has at most 64 characters.");
      return long_enough(a, 4);
    case question::first:
    case question::comment: return long_enough(a, 2);
    case question::age: return atoi(a.c_str()) != 0 || refuse("Your age as a number, please.");
    case question::require: return !a.empty() || refuse("An answer is needed here.");
    default: return true;
  }
}

std::string masked(const std::string& secret) { return std::string(secret.size(), '*'); }

// The answer as it was kept: the login name in lower case; the password
// masked, one "*" for each character.
std::string kept_answer(question q, const std::string& a, const signup_answers& s) {
  switch (q) {
    case question::identity: return s.identity;
    case question::name: return s.name;
    case question::phone: return s.phone;
    case question::password: return masked(s.password);
    case question::first: return s.first;
    case question::comment: return s.comment;
    case question::age: return std::to_string(s.age);
    case question::ask:
    case question::require: return a;
    default: return "";
  }
}

// Output that is shown but kept out of the capture file (a password).
class uncaptured {
 public:
  uncaptured() : saved_(capture_file) { capture_file = nullptr; }
  ~uncaptured() { capture_file = saved_; }
  uncaptured(const uncaptured&) = delete;
  uncaptured& operator=(const uncaptured&) = delete;

 private:
  FILE* saved_;
};

void show_review(const signup_answers& s) {
  if (s.review.empty()) return;
  term_printf("\nYour answers:\n");
  for (const auto& r : s.review) {
    if (r.secret) {
      uncaptured secret;
      term_printf("  %s\n", r.line.c_str());
    } else {
      term_printf("  %s\n", r.line.c_str());
    }
  }
}

void store_answer(question q, const std::string& a, signup_answers& s) {
  switch (q) {
    case question::identity:
      if (refused(a)) {
        log_event("Entry Refused - %s", a.c_str());
        drop_line();
      }
      s.identity = a.substr(0, 21);
      break;
    case question::name: s.name = to_lower(a.substr(0, 8)); break;
    case question::phone: s.phone = a.substr(0, 21); break;
    case question::password: s.password = a; break;
    case question::first: s.first = a.substr(0, 21); break;
    case question::age: s.age = atoi(a.c_str()) & 0xFF; break;
    case question::comment: s.comment = a.substr(0, 64); break;
    case question::ask:
    case question::require:
      if (!a.empty() && s.list.size() < max_answers) s.list.push_back(a);
      break;
    default: break;
  }
}

void run_signup_command(const std::string& command, const pwrec& defaults) {
  call.cur_user = std::make_unique<pwrec>(defaults);
  std::string text = expanded(command);
  if (!text.empty() && (text[0] == '!' || text[0] == '+'))
    run_hook("command", text.substr(1), text[0] == '!' ? 0 : 1, command);
  else
    shell_seam.dispatch(text);
  call.cur_user.reset();
}

// Returns whether the caller was asked for an answer.
bool ask_question(FILE* script, const std::string& line, const signup_keyword& k, signup_answers& s,
                  const pwrec& defaults) {
  std::vector<std::string> text;
  std::string prompt = read_question(script, line, text);
  auto show = [&] {
    for (const auto& t : text) term_printf("%s\n", t.c_str());
    term_printf("%s", prompt.c_str());
  };
  if (k.kind == question::print) {
    show();
    return false;
  }
  if (k.kind == question::confirm) show_review(s);
  if (k.kind == question::run) {
    show();
    std::string rest = line.substr(1);
    size_t cut = rest.find(' ');
    run_signup_command(cut == std::string::npos ? "" : rest.substr(cut + 1), defaults);
    return false;
  }
  for (;;) {
    show();
    // Nothing of a password reaches the screen or the capture file.
    if (k.kind == question::password) terminal.echo_override = -1;
    std::string a = answer_line();
    s.last_line = a;
    if (answer_valid(k.kind, a)) {
      store_answer(k.kind, a, s);
      std::string kept = kept_answer(k.kind, a, s);
      if (!kept.empty()) s.review.push_back({prompt + kept, k.kind == question::password});
      return true;
    }
  }
}

void capitalise_rest(std::string& s) {
  for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
}

void append_request(const signup_answers& s) {
  file_ptr f = open_shared(conf.paths.requests, "a+");
  if (!f) return;
  held_lock lock(f.get());
  fprintf(f.get(), "\n%s - %s (%s)\n", format_time(0, -1).c_str(), s.name.c_str(), s.identity.c_str());
  fprintf(f.get(), "Phone: %s Real: %s\n", s.phone.c_str(), s.first.c_str());
  if (!s.list.empty()) {
    fprintf(f.get(), "\n");
    for (const auto& a : s.list) fprintf(f.get(), "> %s\n", a.c_str());
  }
}

}  // namespace

namespace {

// The index (or the password file) cannot take one more account: the
// caller is told before answering any question; the sysop finds the count
// in the events log.
[[noreturn]] void no_room_for_accounts() {
  term_printf("\nSorry, no new accounts can be made now.\n");
  drop_line();
}

}  // namespace

void signup() {
  pwrec_ptr defaults = getpw("default");
  if (!defaults) {
    term_printf("Cannot find a \"default\" account -- sorry\n");
    drop_line();
  }
  if (!pw_room_for_account()) no_room_for_accounts();
  std::string path = conf.paths.system + "/signup";
  file_ptr script(fopen(path.c_str(), "r"));
  if (!script) {
    report_error("signup", path.c_str());
    drop_line();
  }
  signup_answers s;
  for (;;) {
    s = signup_answers{};
    rewind(script.get());
    bool asked = false;
    char buf[88];
    while (fgets(buf, sizeof buf, script.get())) {
      std::string l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      if (l.empty() || l[0] != '*') continue;
      const signup_keyword* k = match_keyword(l.substr(1));
      if (!k) malconfigured(l);
      asked |= ask_question(script.get(), l, *k, s, *defaults);
    }
    // A script without a question the caller answers could never be
    // confirmed and would run again for ever.
    if (!asked) malconfigured(path);
    std::string last = s.last_line;
    if (!last.empty() &&
        (toupper(static_cast<unsigned char>(last[0])) == 'Y' || toupper(static_cast<unsigned char>(last[0])) == 'J'))
      break;
  }
  script.reset();
  if (s.name.empty() || s.identity.empty()) drop_line();

  if (s.identity.size() >= 2 && isupper(static_cast<unsigned char>(s.identity[0])) &&
      isupper(static_cast<unsigned char>(s.identity[1]))) {
    capitalise_rest(s.identity);
    capitalise_rest(s.first);
  }

  // The new account is a copy of "default" with the answers, written
  // whole before its name goes into the index: a hang-up at any moment
  // leaves either no account or a complete one.
  pwrec rec = *defaults;
  rec.pw_recno = 0;
  put_pw_text(rec.pw_name, s.name, 8);
  put_pw_text(rec.pw_identity, s.identity, 21);
  put_pw_text(rec.pw_phone, s.phone, 21);
  put_pw_text(rec.pw_realname, s.first, 21);
  set_password(rec, s.password);
  if (!s.comment.empty()) put_pw_text(rec.pw_comment, s.comment, 64);
  uint32_t t = static_cast<uint32_t>(now());
  rec.pw_first_login = rec.pw_last_newscan = rec.pw_spare_date2 = rec.pw_spare_date3 = rec.pw_last_login = t;
  rec.pw_privilege = 0;
  rec.pw_age = static_cast<uint8_t>(s.age);
  rec.pw_last_msg = static_cast<int32_t>(system_data.message_counter);
  // The terminal found at connect, when it answered, over the template's.
  if (std::string found = detected_terminal_name(); !found.empty()) put_pw_text(rec.pw_terminal, found, 8);
  if (int placed = admin_place_account(rec, s.name); placed != admin_ok) {
    if (placed == admin_no_room) no_room_for_accounts();  // filled up while the caller answered
    log_event("login: CAN'T ASSUME (%s)", s.name.c_str());
    drop_line();
  }
  append_request(s);

  call.cur_user = getpw(s.name);
  if (call.cur_user) note_cur_user_read();
  if (!call.cur_user) {
    log_event("login: CAN'T ASSUME (%s)", s.name.c_str());
    drop_line();
  }
  setcall(*call.cur_user);
  call.time_left = conf.times[call.level_class];
  update_data_file(record_last_caller);
  status_line();

  queue_for_validation(s.name);
  // The new login name is the caller's own choice.
  if (extern_exists("_system", "newuser")) foreign("_system", "newuser", s.name, nullptr, false, true);
  // The text may tell the caller the new password (%i): it is shown
  // masked, so that it is never on the screen in the clear, and kept out
  // of the capture file all the same.
  expand_argument = masked(s.password);
  {
    uncaptured secret;
    show_text("newusers");
  }
  expand_argument.clear();
}

// ---------------------------------------------------------------------------
// Login

namespace {

// The special "#" accounts: a command instead of a login. Returns to the
// login prompt unless the command ends the call.
void special_account(pwrec& rec) {
  std::string command = pw_text(rec.pw_shell).substr(1);
  const command_line line = split_line(command);
  std::string verb = line.word(0);
  if (strcasecmp(verb.c_str(), "new") == 0) {
    std::string newname = line.word(1);
    std::string newpass = line.word(2);
    show_text("change");
    term_printf("    Login: %s\n    Password: %s\n", newname.c_str(), newpass.c_str());
    log_event("Account Conversion %s -> %s", rec.pw_name, newname.c_str());
  } else if (strcasecmp(verb.c_str(), "type") == 0) {
    type_file(line.rest);
  } else if (strcasecmp(verb.c_str(), "drop") == 0) {
    if (line.last_word >= 1) type_file(line.rest);
    drop_line();
  } else if (strcasecmp(verb.c_str(), "exit") == 0) {
    int code = line.last_word >= 1 ? atoi(line.words[1].c_str()) : 0;
    rec.pw_last_login = static_cast<uint32_t>(now());
    savepw(rec);
    end_program(code);
  }
}

// The checks after a name (and password) were accepted. Returns false when
// the dialogue goes back to the login prompt.
bool admit(pwrec_ptr rec) {
  std::string name = pw_text(rec->pw_name);
  if (!caller_line.local_only && pwflag(*rec, "Permit local access only")) {
    log_event("Remote access on %s denied: %s", line_name().c_str(), name.c_str());
    drop_line();
  }
  if (pwflag(*rec, "Inform EVENTS of account use")) log_event("Login on %s: %s", line_name().c_str(), name.c_str());
  if (pwflag(*rec, "Splash file after login")) show_text(name.c_str());
  if (rec->pw_shell[0] == '#') {
    special_account(*rec);
    return false;
  }

  call.cur_user = std::move(rec);
  note_cur_user_read();
  pwrec& u = *call.cur_user;
  std::string identity = trim_right(pw_text(u.pw_identity));
  put_pw_text(u.pw_identity, identity);
  update_data_file(record_last_caller);
  call.login_time = now();
  call.login_time_text = format_time(1, call.login_time);
  setcall(u);

  call.minutes_earlier = 0;
  if (on_today(u.pw_last_login)) {
    int limit = conf.calls[call.level_class];
    if (u.pw_access >= 1 && !call.sysop_mode && u.pw_calls_today >= limit) {
      term_printf("You have already called %d time(s) today..\n", limit);
      drop_line();
    }
    call.minutes_earlier = u.pw_minutes_today;
  }
  call.time_left = this_run.time_limit_override ? this_run.time_limit_override
                                                : conf.times[call.level_class] - call.minutes_earlier;
  if (call.time_left <= 1 && !call.sysop_mode && !caller_line.local_only) {
    show_text("time");
    drop_line();
  }
  status_line();

  std::string shell = pw_text(u.pw_shell);
  if (!shell.empty() && (shell[0] == '!' || shell[0] == '+' || shell[0] == '$')) {
    u.pw_last_login = static_cast<uint32_t>(now());
    save_cur_user();
    std::string text = expanded(shell.substr(1));
    if (shell[0] == '$') {
      // "execute.bat" is a shell script: values the caller chose may not
      // bring shell characters, control characters or options into it.
      if (!caller_values_safe(shell.substr(1))) {
        log_event("extern: shell characters refused: %s", text.c_str());
        drop_line();
      }
      write_execute(text);
      run_hook("execute", "", 1);
    } else {
      run_hook("command", text, shell[0] == '!' ? 0 : 1, shell.substr(1));
    }
    drop_line();
  }
  return true;
}

// A locked sysop account (the sample's "system" is one) refuses every
// password with the same words as a wrong one, so that a remote caller
// learns nothing of which accounts exist. The way in is for the sysop: it
// goes to the events log, and on the local console (the sysop at the
// machine) it is shown as well.
void locked_account_hint(const std::string& name) {
  log_event("login: \"%s\" is locked; \"pwkeep password %s\" gives it a password", name.c_str(), name.c_str());
  if (caller_line.local_only)
    term_printf(
        "\n(The account \"%s\" is locked. Give it a password from the shell with:\n"
        "    pwkeep password %s )\n",
        name.c_str(), name.c_str());
}

// Names that cannot be login names: shown "loghelp" without using an attempt.
bool illegal_login_name(const std::string& name) {
  if (strcasecmp(name.c_str(), "LOGIN") == 0) return true;
  return name.find_first_of(" ?,.;*%#<>\"'&") != std::string::npos;
}

}  // namespace

bool login(std::string& preset_name) {
  if (!preset_name.empty()) {
    pwrec_ptr rec = getpw(preset_name);
    if (!rec || password_locked(*rec)) {
      show_text("failed");
      drop_line();
    }
    preset_name.clear();
    if (admit(std::move(rec))) return true;
  }
  dialogue_start = now();
  for (int attempts = 3;;) {
    call.cur_user.reset();
    call.time_left = this_run.time_limit_override ? this_run.time_limit_override : conf.times[0];
    if (!caller_line.local_only && caller_line.line_speed != 0 && caller_line.line_speed < conf.slow) {
      term_printf("\nYou need at least %u bps to access the system.\n", static_cast<unsigned>(conf.slow));
      drop_line();
    }
    expand_text(conf.login);
    if (now() - dialogue_start > 300) drop_line();
    term_input();
    std::string typed = input_line.text;
    if (typed.empty() || typed[0] == ' ') continue;
    if (is_hangup_word(trim_right(typed))) drop_line();
    if (list_has(conf.new_words, typed)) {
      signup();
      return false;
    }
    if (illegal_login_name(typed)) {
      show_text("loghelp");
      continue;
    }
    std::string name = to_lower(typed);
    pwrec_ptr rec = getpw(name);
    bool ok = false;
    if (rec && !has_password(*rec) && !password_locked(*rec)) {
      ok = true;
    } else {
      terminal.echo_override = -1;
      term_input("Password: ");
      std::string password = input_line.text;
      ok = rec && check_password(*rec, password);
    }
    if (ok && admit(std::move(rec))) return true;
    if (ok) continue;  // a special account: back to the prompt
    show_text("logwarn");
    if (rec && password_locked(*rec) && rec->pw_privilege == 9) locked_account_hint(name);
    char entry[64];
    snprintf(entry, sizeof entry, "#%d  > %-10.10s", 4 - attempts, typed.c_str());
    log_line("logfail", entry);
    if (--attempts == 0) {
      show_text("failed");
      drop_line();
    }
  }
}
