// The life of one call: the start of a call, login, the welcome and the
// command loop, and its end with the bookkeeping of logging off.
//
// One run of the program serves one call. Below this layer a call ends by
// throwing call_end (end_call, drop_line); the login command and some sysop
// keys start over at the login prompt (they throw call_restart). run_call
// catches both, so files close and locks drop on the way out.
#pragma once
#include <optional>
#include <string>

#include "base/call_state.h"
#include "platform/program_exit.h"

[[noreturn]] void run_call(std::optional<std::string> name);
// The end of a call as run_call carries it out: logging off with the
// reason (none when the line was dropped), hanging up, and the end of the
// program with the exit code.
[[noreturn]] void finish_call(const call_end& end);
void log_off(const char* reason);
// Welcome, the initial forum, the startup file, then the command loop.
[[noreturn]] void afterlogin();
// The caller is at the command prompt: the node's state says so, and the
// messages other callers sent since are shown, before the prompt and never
// in the middle of a line being typed.
void at_prompt();
// The caller runs a command: the node's state names it.
void node_command(const std::string& word);
