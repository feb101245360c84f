/*
 * Runs a logged-in caller's command lines. command_loop prints the prompt, reads a line, and ends
 * the call once the 256th line is read. A first word naming a forum selects that forum. Any other
 * line goes to dispatch, which tries these in order: an exact command-table name, then a unique
 * abbreviation, then a file of the same name under the words tree, then an extern command, and
 * finally the configured error message. Commands named in the "disable" setting are skipped by
 * both lookups.
 */
#include "app/interpreter.h"
#include "platform/file_names.h"

#include <strings.h>

#include <cstring>
#include <iterator>

#include "app/call.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "programs/extern.h"
#include "sections/files/files.h"
#include "sections/mail/mail.h"
#include "sections/news/forum.h"
#include "sections/news/join.h"
#include "sections/news/post.h"
#include "sections/news/newscan.h"
#include "sections/news/reader.h"
#include "sections/user_commands.h"
#include "sections/user_util.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"
#include "users/admin.h"
#include "users/login.h"
#include "users/profile.h"

using namespace user_cmd;

namespace {

// Handler for the rows of the empty word and the two comment marks.
void nothing(const command_line&) {}

void bye(const command_line&) { end_call("BYE"); }
void node(const command_line&) { term_printf("\n%s\n", conf.node.c_str()); }
void prompt_command(const command_line& line) { set_prompt(line.rest.empty() ? conf.prompt : line.rest); }
void echo_command(const command_line& line) {
  if (!line.rest.empty()) expand_text(line.rest);
}
void clear_command(const command_line&) { clear_screen(); }
void welcome_command(const command_line&) { show_text("welcome"); }
void main_menu(const command_line&) { show_menu("main"); }
void help_forums(const command_line&) { dispatch("help forums"); }
void help_command(const command_line& line) { topic_dialogue("help", line.rest, ""); }
void info_command(const command_line& line) { topic_dialogue("info", line.rest, ""); }
void admin_cmd(const command_line& line) { admin_command(line.rest); }
void validate_cmd(const command_line&) { validate_command(); }
void prefs_cmd(const command_line&) { prefs_command(); }
void shell_cmd(const command_line& line) { shell_command(line.rest); }

// The login command: refused in captive mode, otherwise the caller is
// logged off with "IN" and the call starts over at the login prompt.
void login_cmd(const command_line&) {
  if (this_run.captive) {
    term_printf("\nSorry, LOGIN disabled (captive mode).\n");
    return;
  }
  throw call_restart{false, "IN"};
}

using command_handler = void (*)(const command_line&);
// One table row: the handler runs when the typed first word matches name, compared without regard
// to case.
struct command {
  const char* name;
  command_handler handler;
};

// clang-format off
constexpr command command_table[] = {
    {"",         nothing},          {"#",        nothing},          {";",        nothing},
    {"admin",    admin_cmd},        {"baud",     baud_command},     {"browse",   browse_command},
    {"bye",      bye},              {"c",        chat_command},     {"cd",       cd_command},
    {"chat",     chat_command},     {"clear",    clear_command},    {"cookie",   cookie_command},
    {"date",     date_command},     {"delete",   delete_command},   {"dir",      dir_command},
    {"echo",     echo_command},     {"edit",     edit_command},     {"events",   events_command},
    {"exit",     bye},              {"expand",   expand_command},   {"f",        finger_command},
    {"feedback", feedback_command}, {"finger",   finger_command},   {"files",    files_command},
    {"h",        help_command},     {"help",     help_command},     {"home",     home_command},
    {"info",     info_command},     {"j",        journal_command},  {"join",     join_command},
    {"journal",  journal_command},  {"l",        list_command},     {"list",     list_command},
    {"login",    login_cmd},        {"logoff",   bye},              {"logout",   bye},
    {"m",        mail_command},     {"mail",     mail_command},     {"memory",   memory_command},
    {"n",        new_command},      {"new",      new_command},      {"node",     node},
    {"off",      bye},              {"oreo",     cookie_command},   {"p",        post_command},
    {"page",     clear_command},    {"path",     cd_command},       {"plan",     plan_command},
    {"poof",     poof_command},     {"post",     post_command},     {"prefs",    prefs_cmd},
    {"prompt",   prompt_command},   {"r",        read_command},     {"read",     read_command},
    {"rename",   rename_command},   {"rn",       scan_command},     {"scan",     scan_command},
    {"shell",    shell_cmd},        {"show",     show_command},     {"status",   status_command},
    {"sysmail",  sysmail_command},  {"tail",     tail_command},     {"term",     term_command},
    {"time",     date_command},     {"type",     type_command},     {"u",        users_command},
    {"unjoin",   join_command},     {"users",    users_command},    {"validate", validate_cmd},
    {"version",  version_command},  {"welcome",  welcome_command},  {"?",        main_menu},
    {"*",        help_forums},
};
// clang-format on
constexpr size_t command_count = std::size(command_table);
// Pins the row count, so adding or removing a row also needs this number changed.
static_assert(command_count == 73);

// A row the "disable" setting switched off: no typed word matches it,
// neither exactly nor as an abbreviation.
bool disabled(size_t i) { return command_table[i].name[0] != '\0' && list_has(conf.disable, command_table[i].name); }

// The message form of the interpreter: a line feed first when the prompt
// breaks its line itself, %i the word in capitals.
void say(const std::string& templ, const std::string& word) {
  if (contains_nocase(call.prompt, "%|")) term_printf("\n");
  expand_argument = to_upper(word);
  expand_text(templ);
}

// Exact names win before abbreviations, so "h" runs its own row even though "help" and "home" also
// start with it. For prefix matching, "jo" matches both "join" and "journal" and is reported as
// ambiguous, while "wel" matches only "welcome". The empty row never matches a non-empty word as a
// prefix, because its terminating nul differs from the word's first character.
const command* find_command(const std::string& word, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  for (size_t i = 0; i < command_count; ++i)
    if (!disabled(i) && strcasecmp(command_table[i].name, word.c_str()) == 0) return &command_table[i];
  const command* last = nullptr;
  int matches = 0;
  for (size_t i = 0; i < command_count; ++i) {
    const command& c = command_table[i];
    if (!disabled(i) && strncasecmp(c.name, word.c_str(), word.size()) == 0) {
      last = &c;
      ++matches;
    }
  }
  // Two or more prefix matches give no command, with the flag set. Zero matches give nullptr with
  // the flag left false, which is how callers tell ambiguous from unknown.
  if (matches > 1) {
    if (ambiguous) *ambiguous = true;
    return nullptr;
  }
  return last;
}

}  // namespace

// The prompt template is cut to its first 127 characters.
void set_prompt(const std::string& templ) { call.prompt = templ.substr(0, 127); }
const std::string& current_prompt() { return call.prompt; }

// Returns the table's own spelling, so "wel" yields "welcome", and both ambiguous and unknown
// words yield "".
std::string resolve_command(const std::string& word, bool* ambiguous) {
  const command* c = find_command(word, ambiguous);
  return c ? c->name : "";
}

void dispatch(const std::string& text) {
  const command_line line = split_line(text);
  // A blank line or a line starting with "#" or ";" is silently ignored.
  if (line.text.empty() || line.text[0] == '#' || line.text[0] == ';') return;
  std::string word = line.word(0);
  // The word can later become part of a path under the words tree and the name of an extern
  // command, so words containing "." or "/", or starting with "_", are refused before any lookup.
  if (word.find_first_of("./") != std::string::npos || word[0] == '_') {
    say("\"%i\" forbidden by Act of Congress\n", word);
    return;
  }
  bool ambiguous = false;
  if (const command* c = find_command(word, &ambiguous)) {
    // node_command gets the table's name, while expand_argument holds the typed word in capitals
    // for any %i the handler expands.
    node_command(c->name);
    expand_argument = to_upper(word);
    c->handler(line);
    return;
  }
  if (ambiguous) {
    say("%i ambiguous\n", word);
    return;
  }
  // A word containing "?" or "*" never reaches the words tree or the extern commands; it falls
  // straight to the error message.
  if (word.find_first_of("?*") == std::string::npos) {
    std::string name = to_lower(word);
    if (file_exists(conf.paths.words + "/" + name)) {
      // The whole line is the topic, so further words lead into
      // subdirectories of the words tree.
      show_topic("words", line.rest, to_lower(line.text));
      return;
    }
    if (run_extern_command(name, line.rest)) return;
  }
  say(conf.error, word);
}

void command_loop() {
  for (;;) {
    term_printf("\n");
    timecheck();
    // Header values of an article read or a message written earlier never
    // reach the next command (the editor's header dialogue would show them).
    clear_headers();
    at_prompt();
    expand_text(call.prompt);
    term_input();
    // The count includes lines that only select a forum or are blank, since it is bumped before
    // the line is looked at.
    if (++call.cmd_count >= 256) end_call("SiN");
    std::string word = input_line.last_word >= 0 ? input_line.words[0] : "";
    // Forums are checked before the command table, so a forum whose name equals a command word is
    // selected instead of running that command.
    if (!word.empty() && find_forum(word)) {
      select_forum(word);
      // The board name is printed only when the prompt template does not contain "%B" itself.
      if (!contains_nocase(call.prompt, "%B")) {
        expand_text(conf.boardname);
        term_printf("\n");
      }
      continue;
    }
    dispatch(input_line.text);
  }
}
