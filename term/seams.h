// Hooks through which the terminal reads values and reaches operations
// that belong to modules of their own: the forums, the article store, the
// login and voting. Each row starts at a neutral default that shows
// nothing and changes nothing; app/wiring.cpp points it at the owning
// module's function (tests point them at fakes).
#pragma once
#include <optional>
#include <string>

#include "line/comm_driver.h"

struct forum_values {
  std::string name, title;  // the title is a template (expanded where shown)
  long low = 0, high = 0;
};

struct term_hook_table {
  // The current forum; none before one is selected.
  std::optional<forum_values> (*current_forum)();
  // The current article number of the article store (`currentarticle`).
  long (*current_article)();
  // A voting topic the caller has not seen yet is waiting.
  bool (*vote_waiting)();
  // Minutes left in this call (`timeleft`); none before login computes it.
  std::optional<int> (*time_left)();
  // The caller's transfer protocol letter; 0 before login sets it.
  char (*protocol_letter)();
  // The time check of the prompts (`timecheck`): may end the call.
  void (*timecheck)();
};
// One table, shared by every module of the terminal: its rows are what the
// layers above lend it, assigned once at start-up.
extern term_hook_table term_hooks;
// The sysop key handler is the line's: line/comm_driver.h.
