#include "term/term_io.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/modem.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/text.h"
#include "term/expand.h"
#include "term/seams.h"

// The caller's terminal (modes, paging, pending output): one per call.
terminal_state terminal;
// The sysop's local screen beside the line.
local_screen_state local_screen;

namespace {
const bool terminal_resets = on_new_call(term_reset_call_state);  // its per-call fields
}  // namespace

namespace {

constexpr int ctrl_c = 3;
constexpr int ctrl_s = 19;
constexpr int blank = ' ';

// The terminal names the caller may choose, whether they speak ANSI, and
// the character set they choose (keep: the one the call started with).
enum class name_set { keep, cp437, utf8 };
struct terminal_name {
  const char* name;
  bool ansi;
  name_set set;
};
constexpr terminal_name terminal_names[] = {
    {"vt100", true, name_set::keep},     {"ansi", true, name_set::keep},      {"none", false, name_set::keep},
    {"unknown", false, name_set::keep},  {"hardcopy", false, name_set::keep}, {"crt", false, name_set::keep},
    {"utf8", true, name_set::utf8},      {"utf-8", true, name_set::utf8},     {"cp437", true, name_set::cp437},
    {"ansi-bbs", true, name_set::cp437},
};

// How long the rest of one key may take to arrive after its first byte:
// a terminal sends a key's bytes together, and even a slow modem brings
// them within a few hundredths. A lone escape costs this much.
constexpr int rest_of_key_wait = 20;

void put_back(const std::string& bytes) { terminal.line_pending = bytes + terminal.line_pending; }

// The length of the UTF-8 sequence a byte begins; 0 for a byte that
// begins none.
int utf8_length(int first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// The bounds of the second byte that keep a sequence short-form and
// below U+10FFFF, surrogates excluded.
bool second_byte_fits(int first, int b) {
  int low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
  int high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
  return b >= low && b <= high;
}

// One UTF-8 sequence from the caller's line, its first byte already read,
// as a code page 437 character ("?" for what the PC has none of). For a
// sequence that breaks off the result is -1, *raw holds the bytes read
// after the first, and *broken the one that broke it (-1 when the rest did
// not come in time).
int decode_typed_utf8(int first, std::string* raw, int* broken) {
  raw->clear();
  *broken = -1;
  int len = utf8_length(first);
  if (len == 0) return -1;
  char32_t u = static_cast<char32_t>(first & (0xFF >> (len + 1)));
  for (int k = 1; k < len; ++k) {
    int b = line_byte_within(rest_of_key_wait);
    if (b < 0) return -1;
    *raw += static_cast<char>(b);
    if (k == 1 ? !second_byte_fits(first, b) : (b & 0xC0) != 0x80) {
      *broken = b;
      return -1;
    }
    u = (u << 6) | static_cast<char32_t>(b & 0x3F);
  }
  int c = unicode_to_cp437(u);
  return c > 0 ? c : '?';
}

// A character above ASCII typed on the line. A UTF-8 caller's sequences
// are decoded; one that breaks off is "?" and the byte that broke it is
// read next. A caller taken for code page 437 may still send UTF-8 (a
// modern terminal that did not say so): a whole valid sequence is
// decoded the same way, anything else is the PC's own characters as they
// came. A 7-bit line is left alone: its eighth bit is parity, not text.
int typed_high_character(int first) {
  if (!terminal.line_utf8 && conf.input_mask != 255) return first;
  std::string raw;
  int broken;
  int c = decode_typed_utf8(first, &raw, &broken);
  if (c >= 0) return c;
  if (terminal.line_utf8) {
    if (broken >= 0) put_back(std::string(1, static_cast<char>(broken)));
    return '?';
  }
  put_back(raw);
  return first;
}

// An escape from the caller's line: the escape sequence of a key, read
// whole. The result is the key it stands for (backspace for the left
// arrow, delete for the Delete key), 0 for a sequence that stands for no
// key here, and the escape itself when no sequence follows it; a byte
// after the escape that begins no sequence is read next.
int typed_escape_sequence() {
  constexpr int backspace = 8, del = 127, escape = 27;
  int intro = line_byte_within(rest_of_key_wait);
  if (intro < 0) return escape;
  if (intro != '[' && intro != 'O') {
    put_back(std::string(1, static_cast<char>(intro)));
    return escape;
  }
  std::string params;  // kept short: a flood of them is read and dropped
  int final = -1;
  for (bool first = true;; first = false) {
    int b = line_byte_within(rest_of_key_wait);
    if (b < 0) return 0;  // cut off: what came of it is dropped
    if (intro == '[' && first && b == '[') {
      line_byte_within(rest_of_key_wait);  // the Linux console's F1..F5: one more letter
      return 0;
    }
    if (b >= 0x40 && b <= 0x7E) {
      final = b;
      break;
    }
    if (intro == 'O' || b < 0x20 || b > 0x3F) {
      put_back(std::string(1, static_cast<char>(b)));  // no sequence after all
      return 0;
    }
    if (params.size() < 8) params += static_cast<char>(b);
  }
  if (final == 'D' && (params.empty() || params == "1")) return backspace;
  if (intro == '[' && final == '~' && params == "3") return del;
  return 0;
}

constexpr int inverse_attribute = 112;  // black on light grey

// One character on the local screen. With the local ANSI flag it passes
// unchanged (the terminal acts on escape sequences); otherwise as the
// teletype shows it, tabs as blanks to the next multiple of 8.
void local_put(int c) {
  if (local_screen.local_ansi) {
    screen_put_raw(c);
    return;
  }
  if (c == '\t') {
    do screen_put(' ');
    while (screen_column() % 8 != 0);
    return;
  }
  screen_put(c);
}

// Is a waiting key one that output must act on? Ctrl-C and Ctrl-S are
// taken; a blank is taken while paging is on and reported either way; any
// other key stays waiting for the next input. The result is the key acted
// on, 0 for none.
int classify(int key, bool paging, bool* take) {
  *take = key == ctrl_c || key == ctrl_s || (key == blank && paging);
  if (*take || key == blank) return key;
  return 0;
}

int after_key(int key) {
  if (key != ctrl_s) return key;
  term_getc();  // paused: the next key resumes and is used up
  return 0;
}

int local_interrupt(bool paging) {
  // The sysop's keys act at once, also in the middle of output. One look
  // at the keyboard per character shown, unless such a key was waiting.
  int waiting;
  while ((waiting = local_key_peek()) >= 256) sysop_key_handler(local_key_poll());
  bool take = false;
  int key = classify(waiting, paging, &take);
  if (take) local_key_poll();
  return key;
}

int remote_interrupt(bool paging) {
  if (caller_line.local_only || !tt_ready()) return 0;
  bool take = false;
  int key = classify(tt_peek() & conf.input_mask, paging, &take);
  if (take) tt_getc();
  return key;
}

// The last byte sent on the line: a line feed gets its carriage return
// only when the text did not bring one itself, so every line ends in
// exactly one CR LF.
int last_line_byte = 0;

void line_put(int c) {
  if (c == '\n' && last_line_byte != '\r') tt_putc('\r');
  tt_putc(c);
  last_line_byte = c;
}

// Nesting of line_batch objects: output goes out when the outer one ends.
int open_batches = 0;

// Send what waits for the line; a line that went away meanwhile ends the
// call as a character sent to it would.
void send_line() {
  if (tt_flush() || caller_line.ignore_carrier) return;
  if (carrier_lost()) end_call("LOST");
}

}  // namespace

line_batch::line_batch(bool open) : open_(open), exceptions_(std::uncaught_exceptions()) {
  if (open_) ++open_batches;
}

line_batch::~line_batch() noexcept(false) {
  if (!open_ || --open_batches > 0 || std::uncaught_exceptions() > exceptions_) return;
  send_line();
}

line_unbatched::line_unbatched() : saved_(open_batches) {
  open_batches = 0;
  tt_flush();
}

line_unbatched::~line_unbatched() { open_batches = saved_; }

int term_putc(int c) {
  c &= 0xFF;
  local_put(c);
  if (capture_file) putc(c, capture_file);
  if (!caller_line.local_only) {
    if (c >= 128 && terminal.line_utf8) {
      std::string s;
      append_utf8(s, cp437_to_unicode(static_cast<unsigned char>(c)));
      for (unsigned char b : s) line_put(b);
    } else {
      line_put(c);
    }
    if (open_batches == 0) send_line();
  }
  bool paging = terminal.paging_active != 0;
  int key = local_interrupt(paging);
  if (!key) key = remote_interrupt(paging);
  return after_key(key);
}

int term_write(const char* text, size_t n) {
  if (caller_line.local_only) {
    // The whole text at once, then one look at the keyboard.
    bool paging = terminal.paging_active != 0;
    std::string copy;
    copy.reserve(n + n / 8);
    int column = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text[i];
      if (c == '\t') {
        do {
          copy += ' ';
          ++column;
        } while (column % 8 != 0);
      } else if (c == '\n') {
        if (copy.empty() || copy.back() != '\r') copy += '\r';
        copy += '\n';
        column = 0;
      } else {
        copy += c;
        column = c == '\r' ? 0 : column + 1;
      }
    }
    terminal.paging_active = 0;
    for (unsigned char c : copy) local_put(c);
    if (capture_file) {
      fwrite(copy.data(), 1, copy.size(), capture_file);
      fflush(capture_file);
    }
    screen_flush();
    return after_key(local_interrupt(paging));
  }
  int result = 0;
  {
    line_batch batch;  // the text goes to the line in pieces
    for (size_t i = 0; i < n; ++i) {
      int key = term_putc(static_cast<unsigned char>(text[i]));
      if (key == blank || key == ctrl_c) {
        result = key;
        if (terminal.paging_active) break;
      }
    }
  }
  if (terminal.paging_active == 1) terminal.paging_active = 0;
  if (capture_file) fflush(capture_file);
  screen_flush();
  return result;
}

int term_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = string_vprintf(fmt, ap);
  va_end(ap);
  return term_write(text);
}

void term_send_raw(const std::string& text) {
  line_batch batch;
  if (local_screen.local_ansi) {
    for (unsigned char c : text) term_putc(c);
  } else if (!caller_line.local_only) {
    for (unsigned char c : text) tt_putc(c);
  }
}

namespace {
constexpr int64_t cr_pair_hundredths = 100;
}  // namespace

int line_byte_within(int hundredths) {
  if (!terminal.line_pending.empty()) {
    int c = static_cast<unsigned char>(terminal.line_pending[0]);
    terminal.line_pending.erase(0, 1);
    return c;
  }
  int64_t until = platform_hundredths() + hundredths;
  for (;;) {
    if (tt_ready()) return tt_getc() & 0xFF;
    int64_t left = until - platform_hundredths();
    if (left <= 0 || console_end_signal()) return -1;
    tt_flush();
    if (local_key_ready())
      yield_slice();  // the sysop's key waits for the next real read
    else
      console_wait(tt_wait_fd(), static_cast<int>(left * 10));
  }
}

int term_getc() {
  constexpr int escape = 27;
  int c;
  for (;;) {
    bool extended = false;
    if (caller_line.local_only) {
      tt_flush();  // output that went to the line before it became local only
      int key = local_key_read();
      if (key < 0) end_call("LOST");  // the console is gone and nobody else can type
      if (key >= 256) {
        sysop_key_handler(key);
        extended = true;
      }
      c = key & 0xFF;
    } else if (!terminal.line_pending.empty()) {
      c = line_byte_within(0);
      local_key_flag = false;
    } else {
      c = get_key();
    }
    // The console decodes what is typed there itself.
    if (!caller_line.local_only && !local_key_flag) {
      if (c == escape) {
        c = typed_escape_sequence();
        if (c == 0) continue;  // a key that means nothing here
      } else if (c >= 128) {
        c = typed_high_character(c);
      }
    }
    // A 7-bit line cannot carry what a UTF-8 caller typed above ASCII: the
    // whole character is dropped rather than shown as a stray control code.
    if (c >= 128 && conf.input_mask == 127 && caller_utf8()) continue;
    c &= conf.input_mask;
    // Telnet clients end a line with CR LF or CR NUL: the pair is one
    // Enter, not an Enter and an empty answer to the next question. The
    // two halves arrive together; a LF typed later is an Enter of its own.
    int64_t at = platform_hundredths();
    bool second_half = terminal.after_cr && !extended && (c == '\n' || c == 0) &&
                       at - terminal.cr_at <= cr_pair_hundredths;
    terminal.after_cr = c == '\r' && !extended;
    terminal.cr_at = at;
    if (!second_half) break;
  }
  if (terminal.case_mode == 1) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  } else if (terminal.case_mode == 2) {
    if (c % 2 == 0 && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c % 2 == 1 && c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return c;
}

bool caller_utf8() { return caller_line.local_only ? screen_unicode() : terminal.line_utf8; }

void set_caller_utf8(bool on) {
  if (caller_line.local_only)
    screen_set_charset(on ? charset_utf8 : charset_cp437);
  else
    terminal.line_utf8 = on;
}

void clear_screen() {
  line_batch batch;
  if (!caller_line.local_only && !caller_line.ignore_carrier) {
    if (terminal.ansi_mode) {
      for (char c : std::string("\x1b[2J\x1b[1;1H")) tt_putc(c);
    } else {
      tt_putc(12);
    }
  }
  local_clear_screen();
}

void local_clear_screen() {
  screen_clear_text(conf.colors.normal);
  screen_flush();
}

bool set_terminal(const std::string& name) {
  for (const auto& t : terminal_names) {
    if (strcasecmp(name.c_str(), t.name) == 0) {
      terminal.ansi_mode = t.ansi;
      if (t.set != name_set::keep) set_caller_utf8(t.set == name_set::utf8);
      return true;
    }
  }
  term_printf("\nTerminal %s not supported\n", name.c_str());
  return false;
}

void inverse_on() {
  if (terminal.ansi_mode) {
    term_send_raw("\x1b[7m");
    screen_attribute(inverse_attribute);
    terminal.highlight = true;
  }
  ++terminal.inverse_count;
}

void inverse_off() {
  if (terminal.ansi_mode) term_send_raw("\x1b[m");
  terminal.highlight = false;
  terminal.inverse_count = 0;
  screen_attribute(conf.colors.normal);
}

void inverse_toggle() {
  if (terminal.inverse_count > 0)
    inverse_off();
  else
    inverse_on();
}

void status_line() {
  std::string text;
  if (call.cur_user) {
    expand_text(conf.bar, &text);
  } else {
    char buf[160];
    snprintf(buf, sizeof buf, "%ld Last caller: %s", system_data.caller_number, system_data.last_caller.c_str());
    text = buf;
  }
  if (sysop_available()) {
    // The chat switch stands at the right end of the row.
    constexpr size_t width = 80, mark = 7;
    text.resize(width - mark, ' ');
    text += " [CHAT]";
  }
  screen_status(text, local_screen.local_ansi ? -1 : conf.colors.status);
  screen_flush();
}

void draw_box(int left, int top, int right, int bottom, const char* title) {
  if (!screen_is_terminal() || right <= left || bottom <= top) return;
  screen_clear_rect(left, top, right, bottom, conf.colors.frame);
  screen_attribute(conf.colors.frame);
  screen_goto(top, left);
  screen_put(213);
  for (int col = left + 1; col < right; ++col) screen_put(205);
  screen_put(184);
  for (int row = top + 1; row < bottom; ++row) {
    screen_goto(row, left);
    screen_put(179);
    screen_goto(row, right);
    screen_put(179);
  }
  screen_goto(bottom, left);
  screen_put(212);
  for (int col = left + 1; col < right; ++col) screen_put(205);
  screen_put(190);
  if (title) {
    int length = static_cast<int>(std::string(title).size());
    screen_goto(top, left + (right - left - length) / 2 - 1);
    screen_put(181);
    screen_put(' ');
    screen_write(title);
    screen_put(' ');
    screen_put(198);
  }
  screen_flush();
}

void term_console_setup() {
  screen_batch setup;  // the screen's set-up and the status line in one piece
  local_screen.local_ansi = list_has(conf.video, "ANSI");
  local_screen.adapter = list_has(conf.video, "BIOS") ? adapter_bios : adapter_vga;
  console_open(conf.colors.normal);
  // A caller on the line (a front door passes the client's terminal type
  // as TERM) speaks UTF-8 when TERM says so, else the PC's set, until the
  // terminal is asked at connect.
  terminal.line_utf8 = term_type_utf8(true);
  status_line();
  screen_put('\n');  // the text begins below the status line
}

void term_console_restore() { console_close(); }

void term_reset_call_state() {
  terminal.word_wrap = false;
  terminal.carry_over.clear();
  terminal.case_mode = 0;
  terminal.echo_override = 0;
  terminal.after_cr = false;
}

void notice_to_caller(const std::string& text) { term_write(text); }
