// A program for the terminal's session tests: the real start-up, then
// instead of a call a small loop of commands that reach the terminal
// directly (type, text, menu, expand, wrap, case, more, ...).
#include "tests/session/term_shell.h"

#include "app/startup.h"

#include <strings.h>

#include <cstdlib>
#include <string>

#include "app/call.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"

namespace {

bool is(const char* word) { return strcasecmp(input_line.words[0].c_str(), word) == 0; }

const std::string& arg(int n) { return input_line.words[n]; }

// One command; false for a line that is no command (it is shown back).
bool run_command() {
  if (is("bye")) end_call("BYE");
  if (is("type")) {
    type_file(input_line.rest);
  } else if (is("text")) {
    if (!show_text(arg(1))) term_printf("(no text %s)\n", arg(1).c_str());
  } else if (is("menu")) {
    show_menu(arg(1));
  } else if (is("help") || is("info")) {
    topic_dialogue(is("help") ? "help" : "info", std::string(input_line.rest), "");
  } else if (is("word")) {
    std::string word = arg(1);
    parse_words(std::string(input_line.rest));
    show_topic("words", std::string(input_line.rest), word);
  } else if (is("expand")) {
    expand_text(input_line.rest);
    term_printf("\n");
  } else if (is("wrap")) {
    terminal.word_wrap = strcasecmp(arg(1).c_str(), "on") == 0;
  } else if (is("case")) {
    terminal.case_mode = atoi(arg(1).c_str());
  } else if (is("term")) {
    if (set_terminal(arg(1))) term_printf("Terminal set to %s\n", arg(1).c_str());
  } else if (is("page")) {
    terminal.page_length = atoi(arg(1).c_str());
  } else if (is("more")) {
    bool go_on = more_prompt();
    term_printf("more: %s\n", go_on ? "yes" : "no");
  } else if (is("cookie")) {
    random_entry(arg(1).empty() ? "cookies" : arg(1));
  } else if (is("tail")) {
    show_tail(arg(2), atoi(arg(1).c_str()), '\n');
  } else if (is("status")) {
    status_line();
  } else {
    return false;
  }
  return true;
}

}  // namespace

void term_test_shell() {
  for (;;) {
    term_input("test> ");
    if (input_line.last_word < 0 || !run_command())
      term_printf("%d:[%s]\n", input_line.length, input_line.text.c_str());
  }
}

int main() {
  return run_started([] {
    term_test_shell();
    return 0;
  });
}
