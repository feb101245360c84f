#include "line/line_hooks.h"

namespace {

bool no_events() { return false; }
void no_action(int) {}
void no_hook(const char*) {}

}  // namespace

// Hooks to the layers above, assigned in app/wiring.cpp.
line_hook_table line_hooks = {no_events, no_action, no_hook};
