#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "platform/console_keys.h"
#include "platform/cp437.h"
#include "platform/text.h"

bool local_key_flag = false;

namespace {

// Keys decoded but not yet read. Beyond this many the terminal keeps the
// rest of the type-ahead in its own buffer until there is room again.
constexpr size_t key_queue_limit = 256;

struct console_state {
  int in_fd = -1;
  FILE* out = nullptr;
  bool out_is_stdout = true;  // the default before console_open
  bool ansi = false;
  bool utf8 = false;
  bool cp437 = false;          // bytes above ASCII go out as they are (an ANSI-BBS terminal)
  bool owns_terminal = false;  // console_open took the program's terminal
  pid_t owner = 0;             // the process that took it (not a child between fork and exec)
  bool raw = false;            // the keyboard is in raw mode (saved holds the old modes)
  int mode_fd = -1;            // the terminal whose modes were changed (saved holds the old ones)
  termios saved{};
  // The terminal's own output processing is off: the console writes the
  // carriage return before a line feed itself, once, whatever the program
  // wrote before it.
  bool own_line_ends = false;
  char last_out = 0;
  int rows = 25, cols = 80;
  int column = 0;
  int attr = 7;  // -2: unknown (a text set its own colours)
  bool status_shown = false;
  bool guard = true;  // the scroll region keeps row 0 for the status line
  std::string status_text;
  int status_attr = 7;
  key_decoder decoder;
  std::deque<int> keys;
  bool keyboard_gone = false;
  // An escape sequence being read from the text (see show_escape).
  enum { esc_none, esc_start, esc_csi, esc_string, esc_string_end } esc = esc_none;
  std::string esc_params;
};
// The local console: one screen per process, shared by every output path.
console_state con;

// The shadow: what the program drew on the screen, so that a box can be
// drawn over the call and the call's screen put back afterwards.
struct shadow_state {
  std::vector<uint16_t> cells;  // attribute << 8 | character, rows * cols
  int row = 0, col = 0;
  bool wrap_pending = false;
  int escape_state = 0;  // raw output: 1 after ESC, 2 inside ESC [
};
// What the local screen shows, kept to redraw it and the status line.
shadow_state sh;

struct saved_screen {
  std::vector<uint16_t> cells;
  int row = 0, col = 0, attr = 7;
  bool valid = false;
};
// The screen put aside while a child program or a sysop window has it.
saved_screen saved;

// Set by the window-size signal handler; a handler can reach nothing else.
volatile sig_atomic_t resized = 0;

// What a signal handler writes to give the screen back: attributes off,
// the whole screen scrolling again, the cursor where it was, a fresh line.
constexpr char restore_sequence[] =
    "\x1b[0m\x1b"
    "7\x1b[r\x1b"
    "8\r\n";

FILE* screen() { return con.out_is_stdout ? stdout : con.out; }

void out_char(char c) {
  FILE* f = screen();
  if (!f) return;
  if (c == '\n' && con.own_line_ends && con.last_out != '\r') putc('\r', f);
  putc(c, f);
  con.last_out = c;
}

void out_text(const std::string& s) {
  FILE* f = screen();
  if (!f || s.empty()) return;
  if (con.own_line_ends && s.find('\n') != std::string::npos) {
    for (char c : s) out_char(c);
    return;
  }
  fwrite(s.data(), 1, s.size(), f);
  con.last_out = s.back();
}

void out_format(const char* fmt, int a, int b = 0) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, a, b);
  out_text(buf);
}

bool names_utf8(const std::string& value) {
  std::string s = to_lower(value);
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

// A node whose console is not its line (the front door starts it in a
// tmux pane, the caller on a terminal of its own) is told the caller's
// terminal type and locale apart from its own: KOBBLE_LINE_TERM and
// KOBBLE_LINE_LANG. Without them the line's are TERM and the locale.
const char* line_term() {
  const char* t = getenv("KOBBLE_LINE_TERM");
  return t ? t : getenv("TERM");
}

bool locale_is_utf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = getenv(n);
    if (!v || !*v) continue;
    return names_utf8(v);
  }
  return false;
}

// Terminal types of the ANSI-BBS world, which show code page 437 bytes
// themselves (the telnet front door passes the client's type as TERM).
constexpr const char* cp437_terminals[] = {"ansi", "ansi-bbs", "pcansi", "pc-ansi", "syncterm", "cp437"};

void query_size() {
  winsize ws{};
  FILE* f = screen();
  if (f && ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_row >= 2 && ws.ws_col >= 2) {
    con.rows = ws.ws_row;
    con.cols = ws.ws_col;
  }
}

// The glyph of a code page 437 character on a screen without UTF-8:
// Latin-1 where it has one, plain lines and corners for the frame
// characters, "?" otherwise.
char narrow_glyph(unsigned char c) {
  char32_t u = cp437_to_unicode(c);
  if (u >= 0xA0 && u <= 0xFF) return static_cast<char>(u);
  if (u == 0x2550) return '=';
  if (u == 0x2500) return '-';
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u >= 0x2500 && u <= 0x257F) return '+';
  return '?';
}

void out_glyph(unsigned char c) {
  if (con.utf8) {
    std::string s;
    append_utf8(s, cp437_to_unicode(c));
    out_text(s);
  } else if (con.cp437 && c >= 128) {
    out_char(static_cast<char>(c));
  } else {
    out_char(narrow_glyph(c));
  }
}

// A character that is no control code of the teletype: ASCII as it is,
// everything else as its glyph.
void out_shown(unsigned char c) {
  if (c >= 32 && c < 127)
    out_char(static_cast<char>(c));
  else
    out_glyph(c);
}

void advance_column() {
  if (++con.column >= con.cols) con.column = 0;
}

// The attribute a cell of the shadow keeps: after the colours of a text's
// own escape sequences the console's attribute is unknown (negative), and
// the copy falls back to the plain one.
int shadow_attr(int attr) { return attr < 0 ? 7 : attr & 0xFF; }

uint16_t blank_cell(int attr) { return static_cast<uint16_t>(shadow_attr(attr) << 8 | ' '); }

void shadow_reset() {
  sh.escape_state = 0;
  sh.cells.assign(static_cast<size_t>(con.rows) * con.cols, blank_cell(7));
  sh.row = sh.col = 0;
  sh.wrap_pending = false;
}

void shadow_line_feed() {
  sh.wrap_pending = false;
  if (sh.row < con.rows - 1) {
    ++sh.row;
    return;
  }
  // The bottom row: the text rows scroll up (row 0 stays while guarded).
  int top = con.guard ? 1 : 0;
  if (sh.cells.empty() || top >= con.rows - 1) return;
  auto begin = sh.cells.begin() + static_cast<long>(top) * con.cols;
  std::move(begin + con.cols, sh.cells.end(), begin);
  std::fill(sh.cells.end() - con.cols, sh.cells.end(), blank_cell(con.attr));
}

void shadow_char(unsigned char c) {
  if (sh.cells.empty()) return;
  if (sh.wrap_pending) {
    shadow_line_feed();
    sh.col = 0;
  }
  int r = std::clamp(sh.row, 0, con.rows - 1), col = std::clamp(sh.col, 0, con.cols - 1);
  sh.cells[static_cast<size_t>(r) * con.cols + col] = static_cast<uint16_t>(shadow_attr(con.attr) << 8 | c);
  if (col + 1 >= con.cols)
    sh.wrap_pending = true;
  else
    sh.col = col + 1;
}

// A control character as the terminal acts on it, in the shadow.
void shadow_control(unsigned char c) {
  if (c == '\n') {
    shadow_line_feed();
    sh.col = 0;  // output processing turns a line feed into CR LF
  } else if (c == '\r') {
    sh.col = 0;
    sh.wrap_pending = false;
  } else if (c == '\b' && sh.col > 0) {
    --sh.col;
    sh.wrap_pending = false;
  }
}

void shadow_goto(int row, int col) {
  sh.row = row;
  sh.col = col;
  sh.wrap_pending = false;
}

// --- escape sequences in the text ---
//
// Texts with ANSI art reach the caller's line as they are; the console
// shows them as a terminal would, within what is safe for the sysop's own
// terminal: colours (SGR), cursor movement, erasing and positioning, with
// the rows counted below the status line. Everything else is dropped:
// operating system commands (title changes, clipboard, colour palettes),
// device strings, mode switches and reports (which would make the
// terminal type an answer into the keyboard). An ESC that starts no
// sequence shows as its glyph, as before.

constexpr size_t max_escape = 32;    // longer parameter lists are no art
constexpr size_t max_string = 4096;  // an unterminated string gives up here

int csi_number(const std::string& params, size_t index, int fallback) {
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) {
    at = params.find(';', at);
    if (at == std::string::npos) return fallback;
    ++at;
  }
  int n = atoi(params.c_str() + at);
  return n > 0 ? n : fallback;
}

void csi_sequence(char final) {
  const std::string& p = con.esc_params;
  if (!p.empty() && strchr("<=>?", p[0])) return;  // private modes
  char buf[48];
  int top = con.guard && con.status_shown ? 1 : 0;  // rows below the status line
  switch (final) {
    case 'm':
      out_text("\x1b[" + p + "m");
      con.attr = -2;  // unknown: the next screen_attribute sends its colours
      return;
    case 'A':
    case 'B': out_text("\x1b[" + p + final); return;
    case 'C':
      con.column = std::min(con.column + csi_number(p, 0, 1), con.cols - 1);
      sh.col = con.column;
      out_text("\x1b[" + p + final);
      return;
    case 'D':
      con.column = std::max(con.column - csi_number(p, 0, 1), 0);
      sh.col = con.column;
      out_text("\x1b[" + p + final);
      return;
    case 'H':
    case 'f': {
      int row = std::min(csi_number(p, 0, 1) + top, con.rows);
      int col = std::min(csi_number(p, 1, 1), con.cols);
      snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
      out_text(buf);
      con.column = col - 1;
      shadow_goto(row - 1, col - 1);
      return;
    }
    case 'J':
      if (csi_number(p, 0, 0) == 2) {
        // The whole screen is the text area here; like ANSI.SYS the cursor
        // goes home.
        snprintf(buf, sizeof buf, "\x1b[%d;1H\x1b[J", top + 1);
        out_text(buf);
        con.column = 0;
        shadow_goto(top, 0);
      } else if (csi_number(p, 0, 0) == 0) {
        out_text("\x1b[J");
      }
      return;
    case 'K': out_text("\x1b[" + p + "K"); return;
    case 's':
    case 'u':
      if (p.empty()) out_text(std::string("\x1b[") + final);
      return;
    default: return;  // modes, reports, scroll regions, anything unknown
  }
}

// Take one byte of a sequence in progress (or the ESC that starts one);
// false when the byte is no part of a sequence and is to be shown.
bool show_escape(unsigned char b) {
  switch (con.esc) {
    case console_state::esc_none:
      if (b != 27) return false;
      con.esc = console_state::esc_start;
      return true;
    case console_state::esc_start:
      if (b == '[') {
        con.esc = console_state::esc_csi;
        con.esc_params.clear();
        return true;
      }
      if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        con.esc = console_state::esc_string;  // dropped up to its end
        con.esc_params.clear();
        return true;
      }
      // No sequence: the ESC shows as its glyph, the byte as itself.
      con.esc = console_state::esc_none;
      out_glyph(27);
      advance_column();
      return b == 27 ? show_escape(b) : false;
    case console_state::esc_csi:
      if (b >= 0x40 && b <= 0x7E) {
        con.esc = console_state::esc_none;
        csi_sequence(static_cast<char>(b));
        return true;
      }
      if (b >= 0x20 && b <= 0x3F && con.esc_params.size() < max_escape) {
        con.esc_params += static_cast<char>(b);
        return true;
      }
      con.esc = console_state::esc_none;  // broken off: drop it, show the byte
      return b == 27 ? show_escape(b) : false;
    case console_state::esc_string:
    case console_state::esc_string_end:
      if (b == 7 || (con.esc == console_state::esc_string_end && b == '\\')) {
        con.esc = console_state::esc_none;
        return true;
      }
      if (b == '\n' || con.esc_params.size() >= max_string) {
        con.esc = console_state::esc_none;  // never terminated: the text goes on
        return false;
      }
      con.esc_params += ' ';
      con.esc = b == 27 ? console_state::esc_string_end : console_state::esc_string;
      return true;
  }
  return false;
}

void draw_status() {
  if (!con.ansi || !con.status_shown || !con.guard) return;
  std::string text = con.status_text;
  if (static_cast<int>(text.size()) > con.cols) text.resize(con.cols);
  text.resize(con.cols, ' ');
  int saved_attr = con.attr;
  int saved_column = con.column;
  out_text(
      "\x1b"
      "7\x1b[1;1H");
  screen_attribute(con.status_attr);
  for (unsigned char c : text) out_shown(c);
  out_text(
      "\x1b"
      "8");
  con.attr = saved_attr;  // the terminal restored it with the cursor
  con.column = saved_column;
}

void set_scroll_region() {
  if (!con.ansi) return;
  if (con.guard)
    out_format("\x1b[2;%dr", con.rows);
  else
    out_text("\x1b[r");
}

// The scroll region and the status line anew, the cursor where it was.
void redraw_frame() {
  if (!con.ansi) return;
  out_text(
      "\x1b"
      "7");
  set_scroll_region();
  out_text(
      "\x1b"
      "8");
  draw_status();
}

void apply_resize() {
  if (!resized) return;
  resized = 0;
  query_size();
  if (con.ansi && sh.cells.size() != static_cast<size_t>(con.rows) * con.cols) {
    int row = sh.row, col = sh.col;
    shadow_reset();
    shadow_goto(std::min(row, con.rows - 1), std::min(col, con.cols - 1));
  }
  redraw_frame();
}

// The signal handlers may only use what is safe in a handler.
void restore_terminal_now() {
  if (!con.owns_terminal || getpid() != con.owner) return;
  if (con.ansi) {
    ssize_t ignored = write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
    (void)ignored;
  }
  if (con.mode_fd >= 0) tcsetattr(con.mode_fd, TCSANOW, &con.saved);
}

// The keyboard raw (when the console has one) and the terminal's output
// processing off: the program writes its own carriage returns, and a
// terminal that added one to each line feed as well would get two.
void enter_raw_mode() {
  termios t = con.saved;
  if (con.raw) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  }
  t.c_oflag &= ~OPOST;
  tcsetattr(con.mode_fd, TCSANOW, &t);
}

void on_fatal_signal(int sig) {
  restore_terminal_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Set by the hang-up and end signal handlers, read by the key wait.
volatile sig_atomic_t end_signals_caught = 0;
// The signal that asked the program to end, re-raised after clean-up.
volatile sig_atomic_t end_signal = 0;

// SIGHUP and SIGTERM: noted for the call to end by itself once they are
// caught; until then as fatal as any other signal.
void on_end_signal(int sig) {
  if (!end_signals_caught) {
    on_fatal_signal(sig);
    return;
  }
  if (!end_signal) end_signal = sig;
}

void on_stop(int) {
  restore_terminal_now();
  raise(SIGSTOP);
}

void on_continue(int) {
  if (!con.owns_terminal || getpid() != con.owner) return;
  if (con.mode_fd >= 0) {
    termios t{};
    // Back in raw mode after a stop; the scroll region is put back at the
    // next output (as after a resize).
    if (tcgetattr(con.mode_fd, &t) == 0) enter_raw_mode();
  }
  resized = 1;
}

void on_resize(int) { resized = 1; }

void handle(int sig, void (*fn)(int), bool keep_ignored) {
  if (keep_ignored) {  // a signal the program was started to ignore stays ignored
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
  }
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void install_signal_handlers() {
  for (int sig : {SIGTERM, SIGHUP}) handle(sig, on_end_signal, true);
  for (int sig : {SIGQUIT, SIGABRT}) handle(sig, on_fatal_signal, true);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers report these themselves; elsewhere the terminal is given
  // back before the program dies.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) handle(sig, on_fatal_signal, false);
#endif
  handle(SIGTSTP, on_stop, true);
  handle(SIGCONT, on_continue, false);
  handle(SIGWINCH, on_resize, false);
}

void close_at_exit() { console_close(); }

// Read what the keyboard has sent, without waiting.
void pump() {
  if (con.in_fd < 0) return;
  std::vector<int> got;
  int64_t now = platform_hundredths();
  expire_keys(con.decoder, now, got);  // what comes now came after the pause
  while (!con.keyboard_gone && con.keys.size() + got.size() < key_queue_limit) {
    pollfd p{con.in_fd, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (p.revents & POLLIN) {
      unsigned char buf[64];
      ssize_t n = read(con.in_fd, buf, sizeof buf);
      if (n > 0) {
        decode_keys(con.decoder, buf, static_cast<size_t>(n), now, got);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    con.keyboard_gone = true;  // end of file, a hang-up or an error: nobody types here any more
  }
  expire_keys(con.decoder, now, got);
  con.keys.insert(con.keys.end(), got.begin(), got.end());
}

// Block until the keyboard or fd has something, or timeout_ms passes.
void wait_input(int fd, int timeout_ms) {
  pollfd p[2];
  nfds_t n = 0;
  bool keyboard = con.in_fd >= 0 && !con.keyboard_gone;
  if (keyboard) p[n++] = {con.in_fd, POLLIN, 0};
  if (fd >= 0) p[n++] = {fd, POLLIN, 0};
  if (keyboard && !con.decoder.pending.empty()) {
    int escape_ms = static_cast<int>(lone_escape_hundredths * 10);
    if (timeout_ms < 0 || timeout_ms > escape_ms) timeout_ms = escape_ms;
  }
  if (end_signal) return;
  poll(n ? p : nullptr, n, timeout_ms);
}

// GCC 12 warns that the key decoder's pending string "may be used
// uninitialized" when the state is replaced by a fresh one; it is always
// initialised (a false positive of that compiler in std::string's move
// assignment), so that one warning is silenced here only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void reset_console_state() { con = console_state{}; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void console_open(int normal_attr) {
  reset_console_state();
  if (!isatty(STDOUT_FILENO)) {
    // Nobody sits at this screen: it writes nowhere, no key arrives.
    con.out_is_stdout = false;
    con.out = nullptr;
    return;
  }
  // Output goes out when the program flushes it (at the end of a piece of
  // text, before a wait for a key), not line by line as stdio would on a
  // terminal.
  static char out_buffer[16384];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  con.owns_terminal = true;
  con.owner = getpid();
  con.ansi = true;
  screen_charset_kind set = environment_charset();
  con.utf8 = set == charset_utf8;
  con.cp437 = set == charset_cp437;
  query_size();
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &con.saved) == 0) {
    con.in_fd = STDIN_FILENO;
    con.decoder.utf8 = con.utf8;
    con.raw = true;
    con.mode_fd = STDIN_FILENO;
  } else if (tcgetattr(STDOUT_FILENO, &con.saved) == 0) {
    con.mode_fd = STDOUT_FILENO;  // a screen without a keyboard
  }
  if (con.mode_fd >= 0) {
    enter_raw_mode();
    con.own_line_ends = true;
  }
  install_signal_handlers();
  static bool exit_hook = false;
  if (!exit_hook) atexit(close_at_exit);
  exit_hook = true;
  out_text("\x1b[0m");
  screen_attribute(normal_attr);
  out_text("\x1b[H\x1b[2J");
  set_scroll_region();  // also puts the cursor at the top left
  con.column = 0;
  shadow_reset();
  // Shown with whatever comes next (the status line, the first text).
}

void console_close() {
  if (!con.owns_terminal || getpid() != con.owner) return;
  screen_attribute(7);
  screen_flush();
  restore_terminal_now();
  con.owns_terminal = false;
  con.raw = false;
  con.mode_fd = -1;
  con.own_line_ends = false;
}

void console_attach(int in_fd, FILE* out, bool ansi, bool utf8) {
  console_close();
  reset_console_state();
  con.in_fd = in_fd;
  con.out_is_stdout = false;
  con.out = out;
  con.ansi = ansi && out;
  con.utf8 = utf8;
  con.decoder.utf8 = utf8;
  con.rows = 25;
  con.cols = 80;
  if (con.ansi) shadow_reset();
}

void console_detach() {
  console_close();
  reset_console_state();
  sh.cells.clear();
}

int screen_rows() { return con.rows; }
int screen_cols() { return con.cols; }
bool screen_is_terminal() { return con.ansi; }
bool screen_unicode() { return con.utf8; }

bool term_type_utf8(bool line) {
  const char* term = line ? line_term() : getenv("TERM");
  return term && names_utf8(term);
}

// The terminal type comes first: a front door passes the caller's as
// TERM, while the locale may be the door's own.
screen_charset_kind environment_charset(bool line) {
  // A console in a tmux pane, apart from the line: tmux reads what it is
  // sent as UTF-8 and shows it to whoever attaches.
  if (!line && getenv("KOBBLE_LINE_TERM") && getenv("TMUX")) return charset_utf8;
  if (term_type_utf8(line)) return charset_utf8;
  if (const char* term = line ? line_term() : getenv("TERM"))
    for (const char* t : cp437_terminals)
      if (to_lower(term) == t) return charset_cp437;
  if (const char* lang = line ? getenv("KOBBLE_LINE_LANG") : nullptr)
    return names_utf8(lang) ? charset_utf8 : charset_narrow;
  return locale_is_utf8() ? charset_utf8 : charset_narrow;
}

screen_charset_kind screen_charset() {
  if (con.utf8) return charset_utf8;
  return con.cp437 ? charset_cp437 : charset_narrow;
}

void screen_set_charset(screen_charset_kind set) {
  con.utf8 = set == charset_utf8;
  con.cp437 = set == charset_cp437;
  con.decoder.utf8 = con.utf8;
}
int screen_column() { return con.column; }
int screen_current_attribute() { return con.attr; }

void screen_put(int c) {
  apply_resize();
  unsigned char b = static_cast<unsigned char>(c);
  if (con.ansi && (con.esc != console_state::esc_none || b == 27) && show_escape(b)) return;
  if (b == '\n' || b == '\r' || b == '\b') shadow_control(b);
  switch (b) {
    case '\n':
      out_char('\n');
      con.column = 0;
      return;
    case '\r':
      out_char('\r');
      con.column = 0;
      return;
    case '\b':
      if (con.column > 0) {
        out_char('\b');
        --con.column;
      }
      return;
    case 7: out_char('\a'); return;
    default: break;
  }
  out_shown(b);
  shadow_char(b);
  advance_column();
}

void screen_put_raw(int c) {
  apply_resize();
  unsigned char b = static_cast<unsigned char>(c);
  // Escape sequences pass to the terminal; the shadow keeps the text.
  if (sh.escape_state == 1) {
    sh.escape_state = b == '[' ? 2 : 0;
  } else if (sh.escape_state == 2) {
    if (b >= 0x40 && b <= 0x7E) sh.escape_state = 0;
  } else if (b == 27) {
    sh.escape_state = 1;
  } else if (b < 32) {
    shadow_control(b);
  } else {
    shadow_char(b);
  }
  out_char(static_cast<char>(b));
  if (b == '\n' || b == '\r')
    con.column = 0;
  else if (b == '\b' && con.column > 0)
    --con.column;
  else if (b >= 32)
    advance_column();
}

void screen_write(const std::string& text) {
  for (unsigned char c : text) screen_put(c);
}

void screen_attribute(int attr) {
  if (!con.ansi || attr == con.attr) return;
  con.attr = attr;
  if (attr == 7) {
    out_text("\x1b[0m");
    return;
  }
  if (attr < 0) {
    out_text("\x1b[0;7m");
    return;
  }
  // The PC's colour numbers count blue, green, red; ANSI's red, green, blue.
  static constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = ansi_colour[attr & 7];
  int bg = ansi_colour[(attr >> 4) & 7];
  char buf[32];
  snprintf(buf, sizeof buf, "\x1b[0;%d;%d%sm", (attr & 8) ? 90 + fg : 30 + fg, 40 + bg, (attr & 0x80) ? ";5" : "");
  out_text(buf);
}

void screen_goto(int row, int col) {
  apply_resize();
  if (!con.ansi) return;
  out_format("\x1b[%d;%dH", row + 1, col + 1);
  con.column = col;
  shadow_goto(row, col);
}

void screen_clear_rect(int left, int top, int right, int bottom, int attr) {
  if (!con.ansi) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, con.cols - 1);
  bottom = std::min(bottom, con.rows - 1);
  screen_attribute(attr);
  for (int row = top; row <= bottom && left <= right; ++row) {
    screen_goto(row, left);
    out_text(std::string(right - left + 1, ' '));
    if (!sh.cells.empty())
      std::fill_n(sh.cells.begin() + static_cast<long>(row) * con.cols + left, right - left + 1, blank_cell(attr));
  }
}

void screen_clear_text(int attr) {
  apply_resize();
  if (!con.ansi) return;
  screen_attribute(attr);
  screen_goto(1, 0);
  out_text("\x1b[J");
  if (sh.cells.size() > static_cast<size_t>(con.cols))
    std::fill(sh.cells.begin() + con.cols, sh.cells.end(), blank_cell(attr));
}

void screen_status(const std::string& text, int attr) {
  apply_resize();
  con.status_shown = true;
  con.status_text = text;
  con.status_attr = attr;
  draw_status();
}

void screen_status_guard(bool on) {
  if (con.guard == on) return;
  con.guard = on;
  redraw_frame();
  screen_flush();
}

namespace {
// Nesting of screen_batch objects: the console flushes when the outer
// one ends.
int batches = 0;
void flush_now() {
  if (FILE* f = screen()) fflush(f);
}
}  // namespace

void screen_flush() {
  if (batches == 0) flush_now();
}

screen_batch::screen_batch() { ++batches; }
screen_batch::~screen_batch() {
  if (--batches == 0) flush_now();
}

bool console_has_keyboard() { return con.in_fd >= 0 && !con.keyboard_gone; }

bool local_key_ready() {
  pump();
  return !con.keys.empty();
}

int local_key_peek() {
  pump();
  return con.keys.empty() ? 0 : con.keys.front();
}

int local_key_read() {
  for (;;) {
    if (end_signal) return -1;  // nobody is there to type any more
    pump();
    if (!con.keys.empty()) {
      int k = con.keys.front();
      con.keys.pop_front();
      local_key_flag = true;
      return k;
    }
    if (con.in_fd < 0 || con.keyboard_gone) return -1;
    flush_now();
    wait_input(-1, -1);
  }
}

int local_key_poll() { return local_key_ready() ? local_key_read() : 0; }

void console_catch_end_signals() {
  end_signals_caught = 1;
  // Also where no terminal was taken over (a node behind a network front
  // end): the call still ends with its bookkeeping.
  for (int sig : {SIGTERM, SIGHUP}) handle(sig, on_end_signal, true);
}

int console_end_signal() { return end_signal; }

void console_wait(int fd, int timeout_ms) {
  pump();
  if (!con.keys.empty()) return;
  flush_now();
  wait_input(fd, timeout_ms);
  pump();
}

namespace {
// The sysop's "available for chat" switch, set at the console for the run.
bool available_for_chat = false;
}  // namespace

bool sysop_available() { return available_for_chat; }
void set_sysop_available(bool on) { available_for_chat = on; }

void screen_write_raw(const std::string& text) {
  for (unsigned char c : text) screen_put_raw(c);
}

void screen_save() {
  saved.cells = sh.cells;
  saved.row = sh.row;
  saved.col = sh.col;
  saved.attr = con.attr;
  saved.valid = true;
}

void screen_restore() {
  if (!saved.valid || !con.ansi || saved.cells.size() != static_cast<size_t>(con.rows) * con.cols) {
    saved.valid = false;
    return;
  }
  int first = con.guard ? 1 : 0;
  for (int row = first; row < con.rows; ++row) {
    out_format("\x1b[%d;%dH", row + 1, 1);
    for (int col = 0; col < con.cols; ++col) {
      uint16_t cell = saved.cells[static_cast<size_t>(row) * con.cols + col];
      int attr = cell >> 8;
      screen_attribute(attr == 0xFF ? -1 : attr);
      out_shown(static_cast<unsigned char>(cell & 0xFF));
    }
  }
  sh.cells = saved.cells;
  draw_status();
  out_format("\x1b[%d;%dH", saved.row + 1, saved.col + 1);
  shadow_goto(saved.row, saved.col);
  con.column = saved.col;
  screen_attribute(saved.attr);
  saved.valid = false;
  screen_flush();
}
