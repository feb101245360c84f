// Terminal detection at connect. See term/detect.h.
#include "term/detect.h"

#include <vector>

#include "base/call_state.h"
#include "line/comm_driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "term/term_io.h"

// What the caller's terminal answered at the start of the call.
detected_terminal detected;

namespace {

// What a terminal that answers nothing costs the caller, in hundredths.
constexpr int answer_wait = 100;
// Keys typed meanwhile are kept up to this many; the rest of a flood stays
// on the line, read by the prompts in their turn.
constexpr size_t typed_kept = 2048;

// From the first column: where is the cursor; a two-byte UTF-8 character
// (e acute); where is it now. Then blanks over whatever a terminal that
// understood none of it shows, and back to the first column.
constexpr char probe[] = "\r\x1b[6n\xC3\xA9\x1b[6n\r            \r";

struct cursor_report {
  int row = 0, col = 0;
};

// An answer ESC [ row ; col R, read a byte at a time. fits is false as
// soon as the bytes can no longer be one.
struct answer_reader {
  std::string bytes;

  bool fits() const {
    if (bytes.size() > 16 || bytes[0] != 27) return false;
    if (bytes.size() >= 2 && bytes[1] != '[') return false;
    int semicolons = 0;
    for (size_t i = 2; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == ';')
        ++semicolons;
      else if (c == 'R')
        return i + 1 == bytes.size() && semicolons == 1 && bytes[2] != ';' && bytes[i - 1] != ';';
      else if (c < '0' || c > '9')
        return false;
    }
    return semicolons <= 1;
  }
  bool complete() const { return bytes.size() > 2 && bytes.back() == 'R' && fits(); }
  cursor_report report() const {
    cursor_report r;
    int* field = &r.row;
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == ';')
        field = &r.col;
      else if (*field < 100000)  // no screen is this big; no overflow either
        *field = *field * 10 + (bytes[i] - '0');
    }
    return r;
  }
};

bool charset_from_environment() { return environment_charset(true) == charset_utf8; }

}  // namespace

void detect_terminal() {
  detected = detected_terminal{};
  detected.done = true;
  if (caller_line.local_only) return;

  for (const char* p = probe; *p; ++p) tt_putc(static_cast<unsigned char>(*p));
  tt_flush();  // a line that went away is found by the next output

  std::string typed;  // keys typed meanwhile, in order
  answer_reader answer;
  std::vector<cursor_report> reports;
  // On a slow line the question and its answers take time of their own
  // (ten bits a byte), on top of what the terminal may take.
  constexpr int answer_bytes = 2 * 12;
  int64_t on_the_line = 0;
  if (caller_line.line_speed > 0) on_the_line = (sizeof probe - 1 + answer_bytes) * 10 * 100 / caller_line.line_speed;
  int64_t until = platform_hundredths() + answer_wait + on_the_line;
  while (reports.size() < 2 && typed.size() < typed_kept) {
    int64_t left = until - platform_hundredths();
    int b = left > 0 ? line_byte_within(static_cast<int>(left)) : -1;
    if (b < 0) break;
    if (answer.bytes.empty() && b != 27) {
      typed += static_cast<char>(b);
      continue;
    }
    answer.bytes += static_cast<char>(b);
    if (answer.complete()) {
      reports.push_back(answer.report());
      answer.bytes.clear();
    } else if (!answer.fits()) {
      typed += answer.bytes;  // a key of the caller's (an arrow, say)
      answer.bytes.clear();
    }
  }
  // An answer cut off by the wait is read with the rest of it later, as
  // one key that means nothing.
  terminal.line_pending += typed + answer.bytes;

  detected.answered = !reports.empty();
  if (reports.size() == 2 && reports[0].row == reports[1].row) {
    int moved = reports[1].col - reports[0].col;
    if (moved >= 1) {
      detected.measured = true;
      detected.utf8 = moved == 1;
    }
  }
  if (!detected.measured) detected.utf8 = charset_from_environment();
  terminal.ansi_mode = detected.answered;
  set_caller_utf8(detected.utf8);
}

std::string detected_terminal_name() {
  if (!detected.answered) return "";
  return detected.utf8 ? "utf8" : "ansi-bbs";
}
