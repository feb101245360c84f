// The terminal operations of message display and editing.
//
// Paging (more_prompt), line input (term_input with the carry-over of
// read_line) and expand_text are not part of the terminal layer yet; until
// they are, the defaults below stand in for them: output goes through
// term_printf without paging, the more question always goes on, input
// answers an empty line and templates are used as they stand. Each default
// is replaced by the real operation once the terminal provides it.
#include "editor/message_terminal.h"

#include "term/term_io.h"

namespace {

int print_paged_default(const std::string& line) {
  term_printf("%s\n", line.c_str());
  return 0;
}

void print_default(const std::string& text) { term_printf("%s", text.c_str()); }

bool more_default() { return true; }

int page_length_default() { return 21; }

std::string input_default(const std::string& prompt, const std::string&) {
  term_printf("%s\n", prompt.c_str());
  return "";
}

std::string expand_default(const std::string& tmpl) { return tmpl; }

}  // namespace

message_terminal terminal_message_io() {
  return message_terminal{print_paged_default, print_default, more_default,
                          page_length_default, input_default, expand_default};
}

message_terminal msg_term = terminal_message_io();

bool answer_is_yes(const std::string& answer) {
  if (answer.empty()) return false;
  char c = answer[0];
  return c == 'Y' || c == 'y' || c == 'J' || c == 'j';
}
