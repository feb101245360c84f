// Line input: the line editor every prompt uses (echo, backspace, tab,
// Ctrl-W, Ctrl-X, word wrap), the word splitter through which every command
// reads its arguments, and the paging question.
#pragma once
#include <array>
#include <string>

// The last line typed (or split), shared with every command.
struct typed_line {
  std::string text;  // at most 80 typed characters (84 with a carried-over word)
  int length = 0;
  char first = 0;    // the first character in upper case
  bool yes = false;  // the first character is Y or J, in either case
  long number = 0;   // the decimal number at the start, sign dropped
  std::array<std::string, 16> words;
  int last_word = -1;  // the word count minus one; -1 for an empty line
  std::string rest;    // the text after the first word and its separators

  int word_count() const { return last_word + 1; }
  // Word n, empty when the line has fewer words.
  std::string word(int n) const { return n >= 0 && n <= last_word ? words[n] : std::string(); }
};
// The line a prompt read last: what term_input fills and a dialogue reads
// its answer from. A command never reads it; it is handed its own line.
extern typed_line input_line;

// A command line as the interpreter hands it to a command: the verb is
// words[0], its arguments the words after it, rest the text after the verb.
using command_line = typed_line;

// Longest line typed; the carry-over of word wrap may add a few more.
constexpr int max_typed = 80;
constexpr int max_line = 84;

// Read one line into input_line.text; the result is the character that
// ended it (carriage return or line feed), 0 when the sysop left a console
// function with ESC.
int read_line();
// Show the prompt (if any), read a line, end it with a line feed and split
// it into words. The result is the length of the line.
int term_input();
int term_input(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// term_input without a prompt; the text of the line read.
std::string typed_answer();
// A yes-or-no question: term_input with the prompt; true when the answer
// begins with Y or J.
bool ask_yes(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The next key typed that is not 0 (what is left of a key the sysop's
// console used). With skip_pause a Ctrl-S is passed over too: where output
// waits for a key, the caller's pause key is no answer.
int read_key(bool skip_pause = false);
// Split a text (a typed line, a command line from a file) into its words.
typed_line split_line(const std::string& text);
// Fill input_line from a text.
void parse_words(const std::string& text);
// The paging question: true to go on, false to stop. When key is given it
// receives the key that answered, in upper case; 0 when the caller's pager
// is off and nothing was asked.
bool more_prompt(int* key = nullptr);
