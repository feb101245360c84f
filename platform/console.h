// The local console: the screen and keyboard of the machine the node runs
// on. It is the terminal the program was started on (standard input and
// output, when they are a terminal), taken into raw mode for the run and
// given back as it was on every way out, signals included.
//
// The screen is driven with ANSI/VT100 sequences. Row 0 holds the status
// line; a scroll region keeps it out of the scrolling text below. Text is
// written as the PC's teletype would show it: carriage return, line feed,
// backspace and bell act, every other character shows its code page 437
// glyph, so a caller's control codes can never disturb the screen. The
// escape sequences of ANSI art act as on a terminal, as far as they are
// safe: colours, cursor movement and positioning (below the status line),
// erasing; every other sequence (title changes and other operating system
// commands, modes, reports) is dropped. Raw output (for a sysop who asked
// for ANSI on the local screen) passes bytes through unchanged.
//
// Without a terminal on standard output (a node started by a network front
// end) the screen writes nowhere and no key ever arrives. Before
// console_open, and in programs that never call it, the screen is plain
// text on standard output and there is no keyboard.
#pragma once
#include <cstdio>
#include <string>

// Take over the terminal on standard input and output, when there is one:
// the screen is cleared in the normal attribute and the cursor left at the
// top left, ready for the status line.
void console_open(int normal_attr = 7);
// Give the terminal back as it was; safe to call more than once.
void console_close();

// Put the console on other descriptors (tests): keys are read from in_fd
// (-1 for no keyboard), the screen goes to out (nullptr for nowhere); ansi
// turns the escape sequences on, utf8 the UTF-8 forms of glyphs and keys.
void console_attach(int in_fd, FILE* out, bool ansi, bool utf8);
// Back to plain text on standard output without a keyboard.
void console_detach();

// The screen.
int screen_rows();
int screen_cols();
bool screen_is_terminal();  // escape sequences reach a terminal
bool screen_unicode();      // glyphs are written as UTF-8
// How characters above ASCII reach the screen and come from the keyboard:
// the narrow fallback of a plain single-byte terminal (Latin-1, plain
// lines, "?"), the code page 437 bytes themselves (ANSI-BBS terminals), or
// UTF-8 both ways (typed sequences decoded whole to code page 437).
enum screen_charset_kind { charset_narrow = 0, charset_cp437 = 1, charset_utf8 = 2 };
// What the environment asks for: UTF-8 when TERM says "utf8" or "utf-8";
// code page 437 when TERM names an ANSI-BBS terminal (ansi, ansi-bbs,
// pcansi, syncterm, cp437); else UTF-8 when the locale (the first of
// LC_ALL, LC_CTYPE, LANG that is set) says so, else narrow. console_open
// starts with it. For the line (line true) KOBBLE_LINE_TERM and
// KOBBLE_LINE_LANG, when set, stand for TERM and the locale: a node whose
// console is a tmux pane has the caller's there, and its console is UTF-8.
screen_charset_kind environment_charset(bool line = false);
// TERM (for the line: KOBBLE_LINE_TERM when set) names a UTF-8 terminal (a
// caller on the line is taken at its word).
bool term_type_utf8(bool line = false);
screen_charset_kind screen_charset();
void screen_set_charset(screen_charset_kind set);
void screen_put(int c);                      // as the teletype shows it (see above)
void screen_put_raw(int c);                  // unchanged
void screen_write(const std::string& text);  // screen_put of each character
int screen_column();                         // where the next character goes, 0 first
void screen_attribute(int attr);             // PC text attribute (7 grey on black); -1 reverse video
int screen_current_attribute();
void screen_goto(int row, int col);
// Blank the rectangle (inclusive, counted from 0 at the top left) in attr.
void screen_clear_rect(int left, int top, int right, int bottom, int attr);
// Blank everything below the status line in attr; the cursor goes to row 1,
// column 0.
void screen_clear_text(int attr);
// Show text on row 0 in attr (-1 reverse video), padded to the width of
// the screen; the cursor stays where it was.
void screen_status(const std::string& text, int attr);
void screen_flush();
// While one lives, screen_flush keeps what was written for the end of the
// outermost batch: a text goes out in one piece rather than a write per
// line. A wait for a key shows everything first all the same.
class screen_batch {
 public:
  screen_batch();
  ~screen_batch();
  screen_batch(const screen_batch&) = delete;
  screen_batch& operator=(const screen_batch&) = delete;
};
// Bytes to the terminal unchanged (escape sequences included).
void screen_write_raw(const std::string& text);
// Keep what the program drew (text, attributes, cursor) and put it back,
// around a box drawn over the call.
void screen_save();
void screen_restore();
// The status-line guard. Lifted (false) for a child program that draws the
// whole screen, every row scrolls; put back (true), row 0 is the status
// line again and is drawn anew.
void screen_status_guard(bool on);

// The keyboard. Key codes as in console_keys.h.
bool console_has_keyboard();
bool local_key_ready();  // a key is waiting
int local_key_peek();    // the waiting key, left waiting; 0 for none
int local_key_read();    // wait for a key and take it; -1 when there is no keyboard (or it went away)
int local_key_poll();    // take a waiting key without waiting; 0 for none
// Set by local_key_read: the last key came from the local keyboard.
extern bool local_key_flag;

// Wait until a local key is waiting, the descriptor fd (-1 for none) is
// readable, or timeout_ms passes (-1: no limit). Never spins.
void console_wait(int fd, int timeout_ms);

// A hang-up (SIGHUP: the terminal closed, or the line's carrier went) and
// a request to stop (SIGTERM) end a call like a lost carrier, with its
// callers log line and account update, instead of killing the program.
// Once console_catch_end_signals has been called they are noted and the
// waits for input return; console_end_signal tells which one came (0 for
// none). Before that, and in programs that never call it, they give the
// terminal back and end the program at once.
void console_catch_end_signals();
int console_end_signal();

// The sysop's "available for a chat" switch, which the PC kept in Scroll
// Lock. F7 at the console toggles it; the status line shows it. Off at
// start-up.
bool sysop_available();
void set_sysop_available(bool on);
