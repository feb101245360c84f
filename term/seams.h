// Hooks through which the terminal reads values and reaches operations
// that belong to modules of their own: the forums, the article store, the
// login and voting. Each pointer starts at a neutral default that shows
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

// The current forum; none before one is selected.
extern std::optional<forum_values> (*current_forum_hook)();
// The current article number of the article store (`currentarticle`).
extern long (*current_article_hook)();
// A voting topic the caller has not seen yet is waiting.
extern bool (*vote_waiting_hook)();
// Minutes left in this call (`timeleft`); none before login computes it.
extern std::optional<int> (*time_left_hook)();
// The caller's transfer protocol letter; 0 before login sets it.
extern char (*protocol_letter_hook)();
// The time check of the prompts (`timecheck`): may end the call.
extern void (*timecheck_hook)();
// The sysop key handler is the line's: line/comm_driver.h.
