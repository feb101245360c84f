/*
 * Reads the caller's command lines and runs them. command_loop shows the expanded prompt_template,
 * counts each line, and either selects a forum named by the first word or hands the line to
 * dispatch. dispatch looks the first word up in command_table, first by exact name and then by
 * unique prefix, then in the words tree, then among the extern commands, and otherwise shows
 * conf.error. disable_commands puts a blank in front of rows so typed words stop matching them,
 * while set_command_handler and command_available still find those rows by name. Handlers read
 * input_line and expand_argument as dispatch leaves them.
 */
#include "platform/file_names.h"
#include "shell/interpreter.h"

#include <strings.h>

#include <cstring>

#include "core/call.h"
#include "core/settings.h"
#include "editor/headers.h"
#include "news/forum.h"
#include "shell/extern.h"
#include "shell/user_util.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"
#include "users/admin.h"
#include "users/login.h"

using namespace user_cmd;

namespace {

// Kept to at most 127 characters by set_prompt; expanded before every command, and searched by say
// and command_loop for "%|" and "%B".
std::string prompt_template;

// Handler of the rows for the empty word and for "#" and ";", so that these words resolve to a
// command that does nothing.
void nothing() {}

// Commands whose module is not part of this system yet.
void not_available() { term_printf("\nThat command is not available yet.\n"); }

void bye() { end_call("BYE"); }
void node() { term_printf("\n%s\n", conf.node.c_str()); }
// With no argument the prompt goes back to conf.prompt; otherwise the rest of the line becomes the
// new template.
void prompt_command() { set_prompt(input_line.rest.empty() ? conf.prompt : input_line.rest); }
void echo_command() {
  if (!input_line.rest.empty()) expand_text(input_line.rest);
}
void clear_command() { clear_screen(); }
void welcome_command() { show_text("welcome"); }
void main_menu() { show_menu("main"); }
// Runs through dispatch again, so "help forums" is parsed and matched like a typed line.
void help_forums() { dispatch("help forums"); }
void help_command() { topic_dialogue("help", input_line.rest, ""); }
void info_command() { topic_dialogue("info", input_line.rest, ""); }
void login_cmd() { login_command(); }
void admin_cmd() { admin_command(input_line.rest); }
void validate_cmd() { validate_command(); }
void prefs_cmd() { prefs_command(); }
void shell_cmd() { shell_command(input_line.rest); }

struct command {
  char name[12];  // a disabled command gets a blank in front: nothing matches it
  command_handler handler;
};

// clang-format off
command command_table[] = {
    {"",         nothing},       {"#",        nothing},       {";",        nothing},
    {"admin",    admin_cmd},     {"baud",     not_available}, {"browse",   not_available},
    {"bye",      bye},           {"c",        not_available}, {"cd",       not_available},
    {"chat",     not_available}, {"clear",    clear_command}, {"cookie",   not_available},
    {"date",     not_available}, {"delete",   not_available}, {"dir",      not_available},
    {"echo",     echo_command},  {"edit",     not_available}, {"events",   not_available},
    {"exit",     bye},           {"expand",   not_available}, {"f",        not_available},
    {"feedback", not_available}, {"finger",   not_available}, {"files",    not_available},
    {"h",        help_command},  {"help",     help_command},  {"home",     not_available},
    {"info",     info_command},  {"j",        not_available}, {"join",     not_available},
    {"journal",  not_available}, {"l",        not_available}, {"list",     not_available},
    {"login",    login_cmd},     {"logoff",   bye},           {"logout",   bye},
    {"m",        not_available}, {"mail",     not_available}, {"memory",   not_available},
    {"n",        not_available}, {"new",      not_available}, {"node",     node},
    {"off",      bye},           {"oreo",     not_available}, {"p",        not_available},
    {"page",     clear_command}, {"path",     not_available}, {"plan",     not_available},
    {"poof",     not_available}, {"post",     not_available}, {"prefs",    prefs_cmd},
    {"prompt",   prompt_command},{"r",        not_available}, {"read",     not_available},
    {"rename",   not_available}, {"rn",       not_available}, {"scan",     not_available},
    {"shell",    shell_cmd},     {"show",     not_available}, {"status",   not_available},
    {"sysmail",  not_available}, {"tail",     not_available}, {"term",     not_available},
    {"time",     not_available}, {"type",     not_available}, {"u",        not_available},
    {"unjoin",   not_available}, {"users",    not_available}, {"validate", validate_cmd},
    {"version",  not_available}, {"welcome",  welcome_command}, {"?",      main_menu},
    {"*",        help_forums},
};
// clang-format on

// The message form of the interpreter: a line feed first when the prompt
// breaks its line itself, %i the word in capitals.
void say(const std::string& templ, const std::string& word) {
  // The search ignores case, so "%|" also matches in either case form.
  if (contains_nocase(prompt_template, "%|")) term_printf("\n");
  expand_argument = to_upper(word);
  expand_text(templ);
}

// An exact name wins over prefixes, so "h" runs its own row and not "help". Otherwise the word
// must prefix exactly one name: "logi" gives login, but "log" matches login, logoff and logout, so
// *ambiguous is set and null is returned. A row whose name starts with a blank never
// prefix-matches a typed word. The empty word matches the "" row exactly.
const command* find_command(const std::string& word, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  for (const auto& c : command_table)
    if (strcasecmp(c.name, word.c_str()) == 0) return &c;
  const command* last = nullptr;
  int matches = 0;
  for (const auto& c : command_table) {
    if (strncasecmp(c.name, word.c_str(), word.size()) == 0) {
      last = &c;
      ++matches;
    }
  }
  if (matches > 1) {
    if (ambiguous) *ambiguous = true;
    return nullptr;
  }
  return last;
}

}  // namespace

// Longer templates are cut to their first 127 characters.
void set_prompt(const std::string& templ) { prompt_template = templ.substr(0, 127); }
const std::string& current_prompt() { return prompt_template; }

void disable_commands() {
  for (auto& c : command_table) {
    // The "" row is never disabled. Moving sizeof c.name - 2 bytes keeps the terminating zero of
    // names of up to ten characters: "chat" becomes " chat".
    if (!list_has(conf.disable, c.name) || c.name[0] == '\0') continue;
    memmove(c.name + 1, c.name, sizeof c.name - 2);
    c.name[0] = ' ';
  }
}

// Skips the blank of a disabled row, so handlers can be installed whether or not the row was
// disabled. Returns true when at least one row had that name.
bool set_command_handler(const char* name, command_handler handler) {
  bool found = false;
  for (auto& c : command_table) {
    const char* n = c.name[0] == ' ' ? c.name + 1 : c.name;
    if (strcmp(n, name) == 0) {
      c.handler = handler;
      found = true;
    }
  }
  return found;
}

bool command_available(const char* name) {
  for (const auto& c : command_table) {
    const char* n = c.name[0] == ' ' ? c.name + 1 : c.name;
    // The cast picks this file's argument-less not_available, not user_cmd::not_available(const
    // char*). A disabled row still counts as available when its handler is set.
    if (strcmp(n, name) == 0) return c.handler != static_cast<command_handler>(not_available);
  }
  return false;
}

std::string resolve_command(const std::string& word, bool* ambiguous) {
  const command* c = find_command(word, ambiguous);
  // Empty both when nothing matched and when the word was ambiguous.
  return c ? c->name : "";
}

void dispatch(const std::string& line) {
  parse_words(line);
  // Empty lines and lines starting with '#' or ';' do nothing.
  if (input_line.text.empty() || input_line.text[0] == '#' || input_line.text[0] == ';') return;
  std::string word = input_line.last_word >= 0 ? input_line.words[0] : "";
  // The word later becomes a file name in the words tree and an extern command name, so words
  // holding '.' or '/', or starting with '_', are refused before any lookup.
  if (word.find_first_of("./") != std::string::npos || word[0] == '_') {
    say("\"%i\" forbidden by Act of Congress\n", word);
    return;
  }
  bool ambiguous = false;
  if (const command* c = find_command(word, &ambiguous)) {
    // Handlers whose templates use %i see the word as typed, in capitals.
    expand_argument = to_upper(word);
    c->handler();
    return;
  }
  if (ambiguous) {
    say("%i ambiguous\n", word);
    return;
  }
  // "?" and "*" were already matched as table rows above; any other word holding them skips the
  // words tree and the externs and ends at conf.error.
  if (word.find_first_of("?*") == std::string::npos) {
    std::string name = to_lower(word);
    if (file_exists(conf.paths.words + "/" + name)) {
      // The whole line is the topic, so further words lead into
      // subdirectories of the words tree.
      show_topic("words", input_line.rest, to_lower(input_line.text));
      return;
    }
    // True when an extern command of that name was found and run.
    if (run_extern_command(name, input_line.rest)) return;
  }
  say(conf.error, word);
}

void command_loop() {
  for (;;) {
    term_printf("\n");
    // Runs before every prompt, whatever the previous command did.
    timecheck();
    // Header values of an article read or a message written earlier never
    // reach the next command (the editor's header dialogue would show them).
    clear_headers();
    expand_text(prompt_template);
    term_input();
    // The 256th line of a call ends it.
    if (++call.cmd_count >= 256) end_call("SiN");
    std::string word = input_line.last_word >= 0 ? input_line.words[0] : "";
    // A forum name takes precedence over any command of the same name; the rest of the line is
    // ignored.
    if (!word.empty() && find_forum(word)) {
      select_forum(word);
      // Without %B the prompt would not show the new forum, so the board name is shown once here.
      if (!contains_nocase(prompt_template, "%B")) {
        expand_text(conf.boardname);
        term_printf("\n");
      }
      continue;
    }
    dispatch(input_line.text);
  }
}
