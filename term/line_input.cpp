/*
 * Reads a typed line through term_getc, editing it in place (add, erase_last, wrap), then splits
 * it with split_line into the shared input_line that prompts and dialogues read. read_line fills
 * only text and length; finish_input then sends the line feed, resets the echo and fills the
 * parsed fields, so term_input, typed_answer and ask_yes all call the two in that order. Word wrap
 * hands the tail word to the next read_line through terminal.carry_over, which shows it again at
 * the start of the new line. Echo follows terminal.echo_override: 0 echoes the key, a positive
 * value echoes that character instead, and a negative value echoes nothing.
 */
#include "term/line_input.h"

#include <cstdarg>
#include <cstdint>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/settings.h"
#include "platform/console.h"
#include "platform/text.h"
#include "term/expand.h"
#include "term/term_io.h"
#include "term/text_files.h"

typed_line input_line;
namespace {
// The bool exists only so that this call runs at static initialisation.
const bool input_line_resets = per_call_state(input_line);
}  // namespace

namespace {

constexpr int backspace = 8;
constexpr int tab = 9;
constexpr int ctrl_s = 19;
constexpr int ctrl_w = 23;
constexpr int ctrl_x = 24;
constexpr int escape = 27;
constexpr int del = 127;

// Word wrap moves the last word to the next line only when it is this
// short; a longer one ends the line where it stands.
constexpr size_t longest_carried_word = 32;

// The separators for split_line; a run of them counts as one break.
constexpr const char* separators = " \t,";


void echo(int c) {
  if (terminal.echo_override == 0)
    term_putc(c);
  else if (terminal.echo_override > 0)
    term_putc(terminal.echo_override);
}

// On screen, backspace, blank, backspace wipes the last cell; nothing is sent when the echo is
// off. On an empty line it does nothing.
void erase_last(std::string& s) {
  if (s.empty()) return;
  s.pop_back();
  if (terminal.echo_override >= 0) {
    term_putc(backspace);
    term_putc(' ');
    term_putc(backspace);
  }
}

// Once max_typed is reached, further keys are silently discarded.
void add(std::string& s, int c) {
  if (static_cast<int>(s.size()) >= max_typed) return;  // dropped, not echoed
  s += static_cast<char>(c);
  echo(c);
}

// The line is past the wrap column: the typed character goes in, and the
// word it belongs to moves to the next line when it is short enough.
void wrap(std::string& s, int c) {
  s += static_cast<char>(c);
  echo(c);
  size_t last = s.size() - 1;
  size_t blank = s.rfind(' ');
  // With no blank, or a word longer than 32, the whole line ends where it stands. For "see the ba"
  // plus 'r', word is 3: the screen wipes "bar", carry_over becomes "bar", and s keeps "see the ".
  if (blank == std::string::npos || last - blank > longest_carried_word) return;
  size_t word = last - blank;
  if (terminal.echo_override >= 0) {
    for (size_t i = 0; i < word; ++i) term_putc(backspace);
    for (size_t i = 0; i < word; ++i) term_putc(' ');
  }
  terminal.carry_over = s.substr(blank + 1);
  s.erase(blank + 1);
}

// Skips leading blanks and tabs and one sign without applying it, then reads digits and saturates
// at INT32_MAX: "-42" gives 42, "99999999999" gives 2147483647, and "abc" gives 0.
long leading_number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return static_cast<long>(n);
}

int finish_input() {
  term_putc('\n');
  terminal.echo_override = 0;
  // A copy is passed because parse_words assigns over input_line, whose text would otherwise be
  // its own argument.
  parse_words(std::string(input_line.text));
  return input_line.length;
}

}  // namespace

int read_line() {
  std::string& s = input_line.text;
  s.clear();
  // The prompt written before the read goes out now.
  screen_flush();
  // The echo of keys typed ahead goes in one piece; a wait for the next
  // key sends what is waiting.
  line_batch batch;
  // The word carried by the last wrap starts this line and is echoed again.
  if (!terminal.carry_over.empty()) {
    s = terminal.carry_over;
    terminal.carry_over.clear();
    term_write(s);
  }
  int end = 0;
  for (bool done = false; !done;) {
    int c = term_getc();
    // Printable ASCII, and anything above 127 as term_getc decoded it, is text; 127 is DEL and is
    // handled below.
    if ((c >= 32 && c <= 126) || c > 127) {
      // Wrapping starts only once the line is already longer than conf.wordwrap. The key that goes
      // past it ends the line as an Enter would.
      if (terminal.word_wrap && static_cast<int>(s.size()) > conf.wordwrap) {
        wrap(s, c);
        end = '\r';
        done = true;
      } else {
        add(s, c);
      }
      continue;
    }
    switch (c) {
      case backspace:
      case del: erase_last(s); break;
      // At least one blank, then blanks up to the next multiple of 8: length 3 becomes 8, and 8
      // becomes 16, never past max_typed.
      case tab:
        do add(s, ' ');
        while (s.size() % 8 != 0 && static_cast<int>(s.size()) < max_typed);
        break;
      case '\r':
      case '\n':
        end = c;
        done = true;
        break;
      // Erases one character, then back to a blank. "foo bar" becomes "foo ", while "foo " loses
      // the blank and then "foo", leaving "".
      case ctrl_w:
        erase_last(s);
        while (!s.empty() && s.back() != ' ') erase_last(s);
        break;
      case ctrl_x:
        while (!s.empty()) erase_last(s);
        break;
      case escape:
        // Only a key from the sysop's keyboard inside a console function aborts, with an empty
        // line and 0.
        if (local_key_flag && terminal.console_function) {
          s.clear();
          end = 0;
          done = true;
        }
        break;
      default:  // other control characters are ignored
        break;
    }
  }
  input_line.length = static_cast<int>(s.size());
  // A hidden or replaced echo lasts for one line only.
  terminal.echo_override = 0;
  return end;
}

int term_input() {
  read_line();
  return finish_input();
}

std::string typed_answer() {
  term_input();
  return input_line.text;
}

// Each character goes through term_putc, whose keys are ignored, not term_write, which stops at a
// blank or Ctrl-C while paging.
int term_input(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string prompt = string_vprintf(fmt, ap);
  va_end(ap);
  // The prompt goes out as it is, without paging: nothing may stop it.
  {
    line_batch batch;
    for (unsigned char c : prompt) term_putc(c);
  }
  read_line();
  return finish_input();
}

bool ask_yes(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string prompt = string_vprintf(fmt, ap);
  va_end(ap);
  // Passed through "%s", so a "%" in the formatted prompt is not read as a format again.
  term_input("%s", prompt.c_str());
  return input_line.yes;
}

int read_key(bool skip_pause) {
  int key;
  do key = term_getc();
  while (key == 0 || (skip_pause && key == ctrl_s));
  return key;
}

void parse_words(const std::string& text) { input_line = split_line(text); }

// The text is cut at the first CR or LF and then to max_line. Only ASCII a-z is upper-cased in
// first. Words past the sixteenth are not stored, but rest still holds them: "read 5, 7" gives the
// words read, 5 and 7, and rest "5, 7".
typed_line split_line(const std::string& text) {
  typed_line l;
  std::string t = text.substr(0, text.find_first_of("\r\n"));
  if (t.size() > static_cast<size_t>(max_line)) t.resize(max_line);
  l.text = t;
  l.length = static_cast<int>(t.size());
  unsigned char f = t.empty() ? 0 : static_cast<unsigned char>(t[0]);
  l.first = static_cast<char>(f >= 'a' && f <= 'z' ? f - 'a' + 'A' : f);
  l.yes = l.first == 'Y' || l.first == 'J';
  l.number = leading_number(t);

  int count = 0;
  size_t p = t.find_first_not_of(separators);
  size_t first_end = std::string::npos;
  while (p != std::string::npos && count < static_cast<int>(l.words.size())) {
    size_t e = t.find_first_of(separators, p);
    if (count == 0) first_end = e;
    l.words[count++] = t.substr(p, e == std::string::npos ? std::string::npos : e - p);
    p = e == std::string::npos ? e : t.find_first_not_of(separators, e);
  }
  // -1 when no word was found.
  l.last_word = count - 1;

  l.rest.clear();
  if (first_end != std::string::npos) {
    size_t r = t.find_first_not_of(separators, first_end);
    if (r != std::string::npos) l.rest = t.substr(r);
  }
  return l;
}

bool more_prompt(int* typed) {
  if (typed) *typed = 0;
  // With the pager flag set nothing is asked, and typed stays 0.
  if (call.cur_user && pwflag(*call.cur_user, "Disable pager reading messages")) return true;
  for (;;) {
    expand_text(terminal.ansi_mode ? "^ more ^ " : "[more] ");
    // A Ctrl-S is skipped here, so the caller's pause key does not answer the question.
    int key = read_key(true);
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // The carriage returns and six blanks wipe the visible prompt, "[more]" or " more " between
    // the inverse switches.
    expand_text("\r      \r");
    // "?" shows the help menu and asks again.
    if (key == '?') {
      show_menu("more");
      continue;
    }
    if (typed) *typed = key;
    // Y, J, Enter or space goes on; any other key stops.
    return key == 'Y' || key == 'J' || key == '\n' || key == '\r' || key == ' ';
  }
}
