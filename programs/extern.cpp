// Running extern entries: the access check, the typed extern command, the
// hooks (foreign), one entry's run, and starting programs.
//
// Outside sysop mode, text the caller chose (the argument of a typed
// command or of a hook that passes caller text, and the account's own
// texts the template inserts: login name, identity, real name...) is
// followed through the expansion of the command, so that the run can
// refuse it where another program would misread it:
//   - no word of the command may begin with a "-" the caller typed, for
//     any entry: the program would take it as an option;
//   - no control character may come from the caller (a line feed would
//     start a new line in whatever the program writes);
//   - and for entries with /shell=1 no shell metacharacter may either.
// A run that breaks a rule is refused with result -1 and nothing starts.
#include "programs/extern.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/node_state.h"
#include "base/settings.h"
#include "platform/dos_error.h"
#include "platform/file_names.h"
#include "platform/file_share.h"
#include "platform/process.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "programs/seams.h"
#include "term/term_io.h"

namespace {

// The standard input foreign chose for the programs of this run, -1 for
// the program's own.
int run_stdin = -1;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The first word of a line and the rest after it and its separators, as
// the command line splits them.
void split_first(const std::string& text, std::string& first, std::string& rest) {
  size_t i = 0;
  while (i < text.size() && is_separator(text[i])) ++i;
  size_t start = i;
  while (i < text.size() && !is_separator(text[i])) ++i;
  first = text.substr(start, i - start);
  while (i < text.size() && is_separator(text[i])) ++i;
  rest = text.substr(i);
}

// Programs get the command's words as split at blanks and tabs.
std::vector<std::string> command_words(const std::string& text) { return split_words(text, " \t"); }

// A typed command's menu R/menus/<word> is optional: only a menu the sysop
// wrote is shown, a missing one is no error.
bool has_menu(const std::string& word) { return file_exists(file_in_any_case(conf.paths.menus + "/" + word)); }

const extern_entry* find_entry(const std::vector<extern_entry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (strcasecmp(e.name.c_str(), name.c_str()) == 0) return &e;
  return nullptr;
}

// Escapes whose values the caller chose (at signup, in the profile editor,
// or as the last caller).
constexpr const char caller_escapes[] = "AWFLR#l";


// An entry's command text with a mark on each character that came from
// text the caller chose.
struct marked_command {
  std::string text;
  std::vector<bool> from_caller;

  void add(const std::string& part, bool callers) {
    text += part;
    from_caller.insert(from_caller.end(), part.size(), callers);
  }
};

// The template expanded as the expander does it in one piece, but escape
// by escape, so that each value keeps its mark. Outside sysop mode the
// caller's escapes are marked, and %i when argument_is_callers.
marked_command expand_command(const std::string& templ, bool argument_is_callers) {
  marked_command out;
  bool watch = !call.sysop_mode;
  size_t literal = 0;
  auto flush = [&](size_t end) {
    if (end > literal) out.add(shell_seam.expand(templ.substr(literal, end - literal)), false);
  };
  for (size_t i = 0; i < templ.size();) {
    if (templ[i] != '%') {
      ++i;
      continue;
    }
    flush(i);
    literal = templ.size();
    if (i + 1 >= templ.size()) break;  // a "%" at the very end ends the text
    char escape = templ[i + 1];
    bool callers = watch && (escape == 'i' ? argument_is_callers : strchr(caller_escapes, escape) != nullptr);
    out.add(shell_seam.expand(templ.substr(i, 2)), callers);
    if (escape == 'j') break;  // %j ends the expansion
    i += 2;
    literal = i;
  }
  flush(templ.size());
  return out;
}

// The character at k begins a word of the command: after a blank or at the
// start, or (for the shell) after quotes the template itself opened there.
bool starts_word(const marked_command& c, size_t k, bool through_shell) {
  while (through_shell && k > 0 && !c.from_caller[k - 1] && (c.text[k - 1] == '\'' || c.text[k - 1] == '"')) --k;
  return k == 0 || is_blank(c.text[k - 1]);
}

enum class caller_fault { none, character, shell_character, option };

// What of the caller's text would reach the program as something other
// than plain words: a control character, a shell metacharacter (for
// /shell=1), or a "-" that begins a word.
caller_fault check_caller_text(const marked_command& c, bool through_shell) {
  for (size_t k = 0; k < c.text.size(); ++k) {
    if (!c.from_caller[k]) continue;
    unsigned char ch = static_cast<unsigned char>(c.text[k]);
    if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return caller_fault::character;
    if (through_shell && has_shell_metachar(std::string(1, static_cast<char>(ch))))
      return caller_fault::shell_character;
    if (ch == '-' && starts_word(c, k, through_shell)) return caller_fault::option;
  }
  return caller_fault::none;
}

// The command as the events log may hold it: one line, control characters
// shown as "?".
std::string one_line(std::string text) {
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  return text;
}

// Tell the caller and the sysop why nothing ran.
void refuse_run(caller_fault fault, const std::string& command) {
  if (fault == caller_fault::option) {
    term_printf("An argument may not begin with \"-\".\n");
    log_event("extern: option word refused: %.900s", one_line(command).c_str());
  } else {
    term_printf("Illegal character in argument.\n");
    log_event(fault == caller_fault::shell_character ? "extern: shell characters refused: %.900s"
                                                     : "extern: control characters refused: %.900s",
              one_line(command).c_str());
  }
}

// The current directory, kept while an entry runs in its own "dir" and
// entered again on every way out.
class directory_change {
 public:
  ~directory_change() {
    if (saved_ < 0) return;
    if (fchdir(saved_) != 0) report_error("extern", "--");
    close(saved_);
  }
  bool enter(const std::string& dir) {
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0) return false;
    std::string path = dir;
    for (char& c : path)
      if (c == '\\') c = '/';
    return chdir(path.c_str()) == 0;
  }

 private:
  int saved_ = -1;
};

// The status-line guard is lifted for a /screen entry and put back on
// every way out.
class screen_lift {
 public:
  explicit screen_lift(bool on) : on_(on) {
    if (on_) child_hooks.status_guard(true);
  }
  ~screen_lift() {
    if (on_) child_hooks.status_guard(false);
  }

 private:
  bool on_;
};

// Run one child with the line and the console handed over. *started tells
// a failure to start from a program that ran and failed.
int run_program(bool redirect, child_setup& setup, bool* started) {
  setup.stdin_fd = run_stdin;
  bool remote = !caller_line.local_only;
  if (remote && !redirect) {
    int fd = child_hooks.line_fd();
    if (fd >= 0) {
      if (setup.stdin_fd < 0) setup.stdin_fd = fd;
      setup.stdout_fd = fd;
    }
  }
  // A child relayed to the caller runs on a terminal of its own; any other
  // shares the local console, in line mode.
  bool relayed = remote && redirect && child_hooks.relays_children();
  if (!relayed) terminal_to_child();
  child_hooks.before_child(redirect);
  int result;
  if (relayed) {
    result = child_hooks.run_for_caller(setup, started);
  } else {
    pid_t pid = start_child(setup);
    *started = pid >= 0;
    result = *started ? wait_child(pid) : -1;
  }
  int err = errno;
  child_hooks.after_child(redirect);
  terminal_from_child();
  shell_seam.status_line();
  errno = err;
  return result;
}

}  // namespace

bool caller_values_safe(const std::string& templ) {
  if (call.sysop_mode) return true;
  for (size_t i = 0; i + 1 < templ.size(); ++i) {
    if (templ[i] != '%') continue;
    char escape = templ[++i];
    if (escape == '\0' || !strchr(caller_escapes, escape)) continue;
    std::string value = shell_seam.expand(std::string("%") + escape);
    if (has_shell_metachar(value)) return false;
    marked_command c;
    c.add(value, true);
    if (check_caller_text(c, false) != caller_fault::none) return false;
  }
  return true;
}

bool extern_access_ok(const extern_entry& e) {
  if (!call.cur_user || call.sysop_mode) return true;
  const pwrec& u = *call.cur_user;
  if (u.pw_access < e.access) {
    term_printf("Sorry - Level %d required to do that..!\n", e.access);
    return false;
  }
  if (u.pw_privilege < e.priv) {
    term_printf("\nInsufficient Privilege.\n");
    return false;
  }
  if (e.group && !e.group->empty() && !groups_meet(*e.group, pw_text(u.pw_group))) {
    term_printf("Not in proper group.\n");
    return false;
  }
  return true;
}

int spawn(bool redirect, const std::vector<std::string>& words) {
  if (words.empty()) return 0;
  child_setup setup;
  setup.argv = words;
  setup.argv[0] = program_path(words[0], conf.bin);
  bool started = false;
  int result = run_program(redirect, setup, &started);
  if (!started) {
    int err = errno;
    term_printf("spawn: Execution failed. Check extern files.\n");
    errno = err;
    return -1;
  }
  return result;
}

int run_command_line(bool redirect, const std::string& text) {
  child_setup setup;
  setup.argv = {command_interpreter(), "-c", text};
  bool started = false;
  return run_program(redirect, setup, &started);
}

int run_entry(const extern_entry& e, bool redirect, bool caller_text, int* error) {
  // The /slash option gave DOS programs "\" separators; "/" is the
  // separator here, so the argument text stays as it is.
  marked_command marked = expand_command(e.command, caller_text);
  const std::string& command = marked.text;

  directory_change cd;
  if (e.dir && !e.dir->empty() && !cd.enter(*e.dir)) {
    if (error) *error = errno;
    report_error("extern", e.dir->c_str());
    return -1;
  }
  if (e.log) log_line("extern", command);
  if (e.event) log_event("extern: %s", command.c_str());
  if (e.drop) child_hooks.hang_up();
  if (e.exit >= 0) end_program(e.exit);

  int result = 0;
  int err = 0;
  {
    screen_lift lift(e.screen);
    if (conf.debug_extern) term_printf("EXTERN: %s\n", command.c_str());
    if (!command.empty()) {
      caller_fault fault = e.shell == 0 || e.shell == 1 ? check_caller_text(marked, e.shell == 1) : caller_fault::none;
      switch (fault != caller_fault::none ? -1 : e.shell) {
        case -1:
          refuse_run(fault, command);
          errno = EACCES;
          result = -1;
          break;
        case 0: result = spawn(redirect, command_words(command)); break;
        case 1: result = run_command_line(redirect, command); break;
        case 2: shell_seam.dispatch(command); break;
        default:
          errno = EINVAL;
          result = -1;
          break;
      }
      err = errno;
    }
  }
  if (e.reset && !caller_line.local_only) child_hooks.reinit_line();
  if (e.reload && call.cur_user) {
    if (pwrec_ptr again = loadpw(call.cur_user->pw_recno)) {
      call.cur_user = std::move(again);
      note_cur_user_read();
    }
  }
  if (e.then) {
    child_hooks.check_carrier();
    shell_seam.dispatch(*e.then);
  }
  if (error) *error = err;
  return result;
}

int foreign(const std::string& file, const std::string& entry_name, const std::string& argument,
            const char* input_file, bool redirect, bool caller_text) {
  std::string path = extern_path(file);
  std::vector<extern_entry> entries;
  if (!read_extern_file(path, entries)) {
    log_event("foreign: Extern \"%s\" missing", path.c_str());
    return -1;
  }
  set_argument_text(argument);
  const extern_entry* e = find_entry(entries, entry_name);
  if (!e || !extern_access_ok(*e)) return -1;

  int input = -1;
  if (input_file) {
    input = open(input_file, O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      log_event("foreign: Redirected file %s not found", input_file);
      return -1;
    }
  }
  struct input_scope {
    int saved, fd;
    ~input_scope() {
      run_stdin = saved;
      if (fd >= 0) close(fd);
    }
  } scope{run_stdin, input};
  if (input >= 0) run_stdin = input;

  bool transfer = file == "_send" || file == "_receive";
  if (transfer) node_here("transferring", file == "_send" ? "download" : "upload");
  int error = 0;
  int result = run_entry(*e, redirect, caller_text, &error);
  if (result < 0) log_event("foreign: command \"%s\" error %d", path.c_str(), dos_error_number(error));
  return result;
}

bool extern_exists(const std::string& file, const std::string& entry_name) {
  std::vector<extern_entry> entries;
  if (!read_extern_file(extern_path(file), entries)) return false;
  const extern_entry* e = find_entry(entries, entry_name);
  if (!e) return false;
  return !call.cur_user || call.cur_user->pw_access >= e->access;
}

int run_system_hook(const char* entry, const std::string& argument, const char* input_file, bool redirect,
                    bool caller_text) {
  return foreign("_system", entry, argument, input_file, redirect, caller_text);
}

bool system_hook_exists(const char* entry) { return extern_exists("_system", entry); }

bool run_extern_command(const std::string& word, const std::string& rest) {
  if (word.empty() || word.find_first_of("/\\") != std::string::npos || word.find("..") != std::string::npos)
    return false;
  std::vector<extern_entry> entries;
  if (!read_extern_file(extern_path(word), entries)) return false;

  std::string choice, argument = rest;
  bool chosen = false;
  if (!rest.empty() && entries.size() > 1) {
    split_first(rest, choice, argument);
    chosen = true;
  } else if (has_menu(word)) {
    shell_seam.show_menu(word);
  }
  if (entries.size() > 1 && !chosen) {
    std::string answer = shell_seam.read_answer();
    if (answer.empty() || answer[0] == ' ') return true;
    split_first(answer, choice, argument);
  }

  const extern_entry* e = entries.size() == 1 ? &entries[0] : find_entry(entries, choice);
  if (!e) {
    term_printf("%s Not found, sorry..\n", choice.c_str());
    return true;
  }
  set_argument_text(argument);
  if (!extern_access_ok(*e)) return true;

  if (e->logout || e->exit >= 0) {
    std::string reason = e->logout && !e->logout->empty() ? *e->logout : "EXIT";
    throw call_end{reason, e->exit};
  }
  if (!e->slip && !shell_seam.check_filename(argument)) return true;

  node_here("in a door", word);
  int result = run_entry(*e, e->local != 0, true);
  if (e->result && call.cur_user && result > call.cur_user->pw_vote_index) {
    call.cur_user->pw_vote_index = static_cast<uint16_t>(result);
    save_cur_user();
  }
  return true;
}

void write_execute(const std::string& text) {
  // Written aside and renamed into place, so that a program never starts a
  // half-written file.
  std::string path = conf.bin + "/execute.bat";
  if (!replace_file(path, text + "\n", 0755)) report_error("execute", path.c_str());
}

void shell_command(const std::string& rest) {
  if (!call.sysop_mode) {
    term_printf("\nInsufficient Privilege.\n");
    return;
  }
  log_event("shell: %s", rest.empty() ? "< entry >" : rest.c_str());
  if (rest.empty()) term_printf("\n[shell - type \"exit\" to return]\n");
  foreign("_system", rest.empty() ? "shell" : "command", rest, nullptr, true);
  shell_seam.status_line();
}
