// The single output and input path to the caller and the local screen.
//
// Every character shown goes through term_putc or term_printf: to the local
// screen, to the capture file and, in a call on the line, to the caller
// through the communication driver. While output runs, a blank, Ctrl-C or
// Ctrl-S typed by the caller stops or pauses it; every other key typed
// ahead stays waiting for the next prompt. Every character read comes
// through term_getc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct terminal_state {
  bool ansi_mode = false;  // the caller's terminal understands ANSI/vt100 sequences
  int page_length = 21;    // lines per page; login sets it from the account
  int case_mode = 0;       // 0 normal, 1 lower, 2 wolverine
  int echo_override = 0;   // line input: 0 echo, negative nothing, positive this character
  bool word_wrap = false;  // line input wraps at "wordwrap" (the line editor)
  std::string carry_over;  // the word that wrapped, to begin the next line
  int paging_active = 0;   // 0 off, 1 the next output only, 2 until cleared
  int inverse_count = 0;   // inverse video nesting
  bool highlight = false;
  bool console_function = false;  // a console function of the sysop keys is running
  bool after_cr = false;          // the last key read was a carriage return
  int64_t cr_at = 0;              // when the last key was read (hundredths)
  // The caller on the line speaks UTF-8: output is translated from code
  // page 437, typed sequences decoded to it. (On the console, the
  // caller's set is the console's.)
  bool line_utf8 = false;
  // Bytes from the line read ahead of their turn (keys typed while the
  // terminal was being asked what it is, the byte that broke a sequence):
  // the next reads take them first. They outlive the per-call reset: a
  // caller's type-ahead is never thrown away.
  std::string line_pending;
};
extern terminal_state terminal;

// The local screen as the program found it at start-up.
enum adapter_kind { adapter_mono = 0, adapter_cga = 1, adapter_ega = 2, adapter_vga = 3, adapter_bios = 4 };
struct local_screen_state {
  int adapter = adapter_vga;  // "BIOS" in "video" forces teletype output
  bool local_ansi = false;    // "ANSI" in "video": local output passes through unchanged
};
extern local_screen_state local_screen;

// Output to the caller's line is gathered and sent in pieces: at the end of
// each term_write, term_printf, term_send_raw and clear_screen, after each
// term_putc outside a line_batch, when the line's buffer is full, and
// before every wait for a key. A line that went away while its output was
// sent ends the call "LOST".
//
// Show one character; the result is the key the caller typed to interrupt
// (a blank or Ctrl-C), or 0. Ctrl-S pauses here until the next key.
int term_putc(int c);
// While a batch is open, term_putc leaves what it sends to the line
// waiting; the outermost batch sends it when it ends (not when it ends by
// an exception: the next send or wait takes it then).
// (A batch made with open false is none.)
class line_batch {
 public:
  explicit line_batch(bool open = true);
  ~line_batch() noexcept(false);
  line_batch(const line_batch&) = delete;
  line_batch& operator=(const line_batch&) = delete;

 private:
  bool open_;
  int exceptions_;
};
// While one lives, output goes out as if no batch were open (a sysop key
// that acts in the middle of a batch, and may wait for the sysop).
class line_unbatched {
 public:
  line_unbatched();
  ~line_unbatched();
  line_unbatched(const line_unbatched&) = delete;
  line_unbatched& operator=(const line_unbatched&) = delete;

 private:
  int saved_;
};
// Format (up to 1024 characters) and show; the result is the blank (32) or
// Ctrl-C (3) that stopped or ended the output, else 0.
int term_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// term_printf without the formatting, for texts of any length.
int term_write(const char* text, size_t n);
inline int term_write(const std::string& text) { return term_write(text.data(), text.size()); }
// Escape sequences for the caller's terminal (not shown locally unless the
// local screen speaks ANSI, never captured otherwise).
void term_send_raw(const std::string& text);
// One character from the caller (or the console), masked and case-mapped.
// An escape sequence the caller's terminal sends for a key (arrows, Home,
// End, the function keys, in their VT100 and xterm forms) is one key: the
// left arrow is a backspace, the Delete key a delete (127), every other
// one is passed over and never seen as typed text. A caller taken for
// code page 437 whose terminal sends UTF-8 anyway has each character
// decoded to its code page 437 byte, as for a UTF-8 caller; bytes that
// are no UTF-8 are the PC's own characters.
int term_getc();
// The next byte from the caller's line within the given wait (hundredths),
// -1 when none came; bytes read ahead come first. No idle limit and no
// local keys: for the short waits inside one key or one answer.
int line_byte_within(int hundredths);

void clear_screen();
// The local half of clear_screen: the text area below the status line.
void local_clear_screen();
// The caller's character set: UTF-8 (true) or code page 437, the
// system's own. A call on the console starts with the console's set (see
// platform/console.h), a call on the line with what its terminal showed at
// connect (term/detect.h); the terminal names "utf8" and "utf-8" choose
// UTF-8, "cp437" and "ansi-bbs" code page 437.
bool caller_utf8();
void set_caller_utf8(bool on);
// Known names set or clear ansi_mode (and some the character set);
// anything else is refused with a message.
bool set_terminal(const std::string& name);
void inverse_on();
void inverse_off();
void inverse_toggle();  // the "^" of templates
// The top row of the local screen: the "bar" template for a logged-in
// caller, else the caller number and the last caller.
void status_line();
// A framed window on the local screen; title may be null.
void draw_box(int left, int top, int right, int bottom, const char* title);

// Start-up: take over the local console, show the status line. At the end
// of the run the console is given back.
void term_console_setup();
void term_console_restore();

// Forget the terminal state of the previous call (word-wrap carry-over and
// switch, case mode, echo override).
void term_reset_call_state();

// A key that stops output being shown, as term_write and term_putc answer
// it: the blank or Ctrl-C.
inline bool output_interrupted(int key) { return key == ' ' || key == 3; }

// The terminal as the sink of notices (lock retries, error reports), so
// they reach the caller too (set_notice_sink, in app/wiring.cpp).
void notice_to_caller(const std::string& text);
