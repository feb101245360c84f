// The terminal operations of message display and editing, as the program
// runs them: paged output through term_write with paging_active set for the
// line, the more question, line input with a carry-over text, expand_text.
#include "editor/message_terminal.h"

#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

int print_paged(const std::string& line) {
  terminal.paging_active = 1;
  return term_write(line + "\n");
}

void print(const std::string& text) { term_write(text); }

bool more() { return more_prompt(more_key_out); }

int page_length() { return terminal.page_length; }

std::string input(const std::string& prompt, const std::string& carry) {
  terminal.carry_over = carry;
  term_input("%s", prompt.c_str());
  return input_line.text;
}

std::string expand(const std::string& tmpl) { return expanded(tmpl); }

}  // namespace

message_terminal terminal_message_io() {
  return message_terminal{print_paged, print, more, page_length, input, expand};
}

// Where messages are shown and asked about: the caller's terminal, or a
// test's stand-in.
message_terminal msg_term = terminal_message_io();
int* more_key_out = nullptr;

bool answer_is_yes(const std::string& answer) {
  if (answer.empty()) return false;
  char c = answer[0];
  return c == 'Y' || c == 'y' || c == 'J' || c == 'j';
}
