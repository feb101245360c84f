// What showing and editing messages needs from the terminal, in one place:
// paged output, the more question, line input with a carry-over text, and
// template expansion. The message display, the header dialogue and the
// article store's listing all go through this table, so tests replace it
// with fakes and watch exactly what a caller would see; the program runs
// with the terminal's own operations (terminal_message_io).
#pragma once
#include <string>

struct message_terminal {
  // Show the line and a line feed with paging_active set for it; the
  // answer is the blank (32) or Ctrl-C (3) that interrupted it, else 0.
  int (*print_paged)(const std::string& line);
  // Show text as it is.
  void (*print)(const std::string& text);
  // The more question: true to go on.
  bool (*more)();
  // Lines per page (page_length).
  int (*page_length)();
  // Show the prompt and read one line, which starts with the carry-over
  // text already typed; answer the line.
  std::string (*input)(const std::string& prompt, const std::string& carry);
  // A template expanded with the values of the call (expand_text).
  std::string (*expand)(const std::string& tmpl);
};

extern message_terminal msg_term;
// Where the more question of the terminal's table leaves the key typed at
// it (the news reader keeps it while it shows something); null: nowhere.
extern int* more_key_out;
// The table as the program runs it.
message_terminal terminal_message_io();

// An answer counts as yes when it begins with Y or J, in either case.
bool answer_is_yes(const std::string& answer);
