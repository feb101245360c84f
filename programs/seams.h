// What the extern commands and the events need from other modules: the
// template expander and line input of the terminal, the menus, the
// file-name check of the files section, the command interpreter's
// dispatcher, the status line; and from the serial line and the local
// console, what they do around a child program.
//
// Each is a pointer that is never null. Where the provider is below this
// layer the default is the provider itself; the files section and the
// interpreter are above it, so their defaults say "not available" and
// app/wiring.cpp points them at the real operations. Tests point them at
// fakes.
#pragma once
#include <string>

#include "line/modem.h"
#include "platform/process.h"

// The argument text, %i of the templates.
void set_argument_text(const std::string& text);
const std::string& argument_text();

struct shell_seams {
  // A template expanded into a text (expand_text with a buffer).
  std::string (*expand)(const std::string& templ);
  // One line read without a prompt (term_input); the line as typed.
  std::string (*read_answer)();
  // Show the menu R/menus/<name> (show_menu).
  void (*show_menu)(const std::string& name);
  // The files section's file-name check; shows its own message.
  bool (*check_filename)(const std::string& name);
  // Run a line as a command of the command interpreter.
  void (*dispatch)(const std::string& line);
  // Redraw the status line of the local screen.
  void (*status_line)();
};
extern shell_seams shell_seam;

// The serial line and the local console around a child program; the
// defaults are the line's operations (line/modem.h) and the console's.
void check_carrier();                 // ends the call as LOST when the carrier is gone
void lift_status_guard(bool lifted);  // the console's status-line guard
struct child_line_hooks {
  // Before and after every child: release the port for it, and open it
  // again afterwards. (The console's line mode for a child on the local
  // terminal is handled by the extern module itself.)
  void (*before_child)(bool redirect) = line_before_child;
  void (*after_child)(bool redirect) = line_after_child;
  // door_hooks: can the line relay a child to the remote caller, and run
  // it so (its console relayed to the line). Used when the redirect flag
  // is set in a remote call; the result as run_child gives it, *started
  // false when the program could not be started.
  bool (*relays_children)() = ::relays_children;
  int (*run_for_caller)(child_setup& setup, bool* started) = ::run_for_caller;
  // The line's descriptor, which a child started without the redirect flag
  // in a remote call gets as its standard input and output (a protocol
  // program talks to the port itself); -1 for none.
  int (*line_fd)() = line_child_fd;
  void (*hang_up)() = ::hang_up;
  void (*reinit_line)() = tt_reinit;
  void (*check_carrier)() = ::check_carrier;
  // Lift (true) or put back (false) the status-line guard.
  void (*status_guard)(bool lifted) = lift_status_guard;
};
extern child_line_hooks child_hooks;
