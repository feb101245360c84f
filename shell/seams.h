// What the extern commands and the events need from modules that are built
// elsewhere: the template expander and line input of the terminal, the
// menus, the file-name check of the files section, the command
// interpreter's dispatcher, the status line; and from the serial line and
// the local console, what they do around a child program.
//
// Each is a pointer with a working default (the owning module's function
// where it exists); tests point them at fakes.
#pragma once
#include <string>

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

// The serial line and the local console around a child program. Unset
// pointers do nothing: a local call on a console that needs no handing over.
struct child_line_hooks {
  // Before and after every child: release the port for it, and open it
  // again afterwards. (The console's line mode for a child on the local
  // terminal is handled by the extern module itself.)
  void (*before_child)(bool redirect) = nullptr;
  void (*after_child)(bool redirect) = nullptr;
  // door_hooks: run the child for the remote caller (its console relayed
  // to the line). Used when the redirect flag is set in a remote call;
  // the result as run_child gives it, *started false when the program
  // could not be started.
  int (*run_for_caller)(child_setup& setup, bool* started) = nullptr;
  // The line's descriptor, which a child started without the redirect flag
  // in a remote call gets as its standard input and output (a protocol
  // program talks to the port itself); -1 for none.
  int (*line_fd)() = nullptr;
  void (*hang_up)() = nullptr;         // hang_up
  void (*reinit_line)() = nullptr;     // tt_reinit
  void (*check_carrier)() = nullptr;   // may end the call as LOST
  // Lift (true) or put back (false) the status-line guard.
  void (*status_guard)(bool lifted) = nullptr;
};
extern child_line_hooks child_hooks;
