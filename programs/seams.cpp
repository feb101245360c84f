// The defaults behind programs/seams.h: the terminal's expander, line input,
// menus and status line, the line's operations around a child; the
// file-name check and the dispatcher are above this layer and say that
// they are not available until app/wiring.cpp connects them.
#include "programs/seams.h"

#include "platform/console.h"
#include "platform/program_exit.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

namespace {

bool no_filename_check(const std::string&) {
  term_printf("Illegal filename.\n");
  return false;
}

void no_dispatch(const std::string&) { term_printf("\nThat command is not available yet.\n"); }

}  // namespace

void set_argument_text(const std::string& text) { expand_argument = text; }
const std::string& argument_text() { return expand_argument; }

void check_carrier() {
  if (carrier_lost()) end_call("LOST");
}
void lift_status_guard(bool lifted) { screen_status_guard(!lifted); }

// What the extern commands borrow from other modules: two rows reach up
// and are wired in app/wiring.cpp, the others default to the terminal's
// own operations; tests set any of them.
shell_seams shell_seam = {expanded, typed_answer, show_menu, no_filename_check, no_dispatch, status_line};
// Test seams around a child program; the defaults are the line's own.
child_line_hooks child_hooks;
