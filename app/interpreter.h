// The command interpreter: the prompt loop of a logged-in caller, the table
// of built-in commands and the rules that turn a typed word into a command,
// a forum, a words topic or an extern command.
#pragma once
#include <string>

[[noreturn]] void command_loop();
// Run one command line (typed, from the startup file, or from a Part that
// runs a command for the caller).
void dispatch(const std::string& line);
// The current prompt template; login sets it to the "prompt" setting.
void set_prompt(const std::string& templ);
const std::string& current_prompt();
// The commands named by the "disable" setting are switched off; the table
// itself is fixed.

// The table, for tests: the command a word runs ("" when it is ambiguous or
// unknown; "ambiguous" is reported through the flag).
std::string resolve_command(const std::string& word, bool* ambiguous = nullptr);
