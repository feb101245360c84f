// The modem dialogue and the watch over a call (see modem.h). Its messages
// are notices: the local screen and, while the line is not local only, the
// line, through the terminal once it is up.
//
// Every wait here blocks in poll on the line and the keyboard with a
// timeout: a node waiting for a call sleeps until a byte or a key arrives,
// or the minute for the schedule comes round.
#include "line/modem.h"

#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/call_state.h"
#include "base/node_state.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/line_hooks.h"
#include "line/line_port.h"
#include "line/terminal_mode.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"

namespace {

constexpr int response_limit = 64;      // printable characters of one response
constexpr int reply_wait_seconds = 60;  // a modem answers (trains) well within this
constexpr int line_end_hundredths = 500;
constexpr int dcd_poll_ms = 250;
constexpr int escape_after_hundredths =
    300;  // DTR dropped, carrier still there  // a port's DCD wakes no poll: look this often

// Wait for a byte on the line or a key, at most timeout_ms (-1 no limit).
void wait_line_or_key(int timeout_ms) {
  tt_flush();
  if (port.modem_lines && (timeout_ms < 0 || timeout_ms > dcd_poll_ms)) timeout_ms = dcd_poll_ms;
  console_wait(tt_wait_fd(), timeout_ms);
}

// --- result tables ------------------------------------------------------

struct response_code {
  const char* text;
  int code;
};

constexpr response_code word_results[] = {
    {"BUSY", 7},     {"ERROR", 4},      {"NO ANSWER", 8}, {"NO CARRIER", 3}, {"NO DIAL", 6}, {"OK", 0},
    {"RINGING", 11}, {"RING RESP", 11}, {"RING", 2},      {"RRING", 52},     {"VOICE", 12},
};

constexpr response_code connect_results[] = {
    {"38400", 99}, {"19200", 50}, {"14400", 25}, {"12000", 21}, {"9600", 13}, {"7200", 20}, {"4800", 18},
    {"2400", 10},  {"1200", 5},   {"300", 1},    {"FAST", 50},  {"V23", 5},   {"V.23", 5},  {"", 1},
};

struct result_row {
  int codes[8];  // 0-terminated after the first (code 0 stands first where it belongs)
  int count;
  const char* message;
  long speed;  // 0: not connected
};

constexpr result_row result_table[] = {
    {{0}, 1, "\n[Received OK signal]\n", 0},
    {{1, 14}, 2, "\n[connect 300]\n", 300},
    {{2}, 1, "\n[Ring!]\n", 0},
    {{3}, 1, "\n[ Got NO CARRIER, Feh! ]\n", 0},
    {{4}, 1, "\n[Hayes ERROR code]\n", 0},
    {{5, 15, 22}, 3, "\n[connect 1200]\n", 1200},
    {{6}, 1, "\n[No Dialtone..]\n", 0},
    {{7}, 1, "\n[Busy Signal..]\n", 0},
    {{8}, 1, "\n[No Answer..]\n", 0},
    {{10, 16, 23}, 3, "\n[connect 2400]\n", 2400},
    {{11, 52}, 2, "\n[Ringing..]\n", 0},
    {{12}, 1, "\n[Voice..]\n", 0},
    {{13, 17, 27, 33, 37}, 5, "\n[connect 9600]\n", 9600},
    {{18, 19, 28, 29, 38, 39}, 6, "\n[connect 4800]\n", 4800},
    {{20, 24, 30, 34, 40, 44}, 6, "\n[connect 7200]\n", 7200},
    {{21, 31, 32, 41, 42}, 5, "\n[connect 12000]\n", 12000},
    {{25, 26, 35, 36, 45, 46}, 6, "\n[connect 14400]\n", 14400},
    {{50, 61, 62, 63, 70, 71, 72, 73}, 8, "\n[connect 19200]\n", 19200},
    {{99}, 1, "\n[connect 38400]\n", 38400},
};

bool starts_nocase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

int lookup(const std::string& text, const response_code* table, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (starts_nocase(text, table[i].text)) return table[i].code;
  return -3;
}

// --- sending ------------------------------------------------------------

// The characters of a command string that are no characters to send.
struct command_char {
  char c;
  void (*act)();
};

void send_return() {
  tt_putc('\r');
  tt_flush();
  pause_hundredths(10);
}

constexpr command_char command_chars[] = {
    {'|', send_return},
    {'~', [] { pause_hundredths(100); }},
    {'`', [] { pause_hundredths(10); }},
    {'^',
     [] {
       tt_dtr_on();
       pause_hundredths(10);
     }},
    {'v',
     [] {
       tt_dtr_off();
       pause_hundredths(10);
     }},
};

void send_command_char(char c) {
  for (const command_char& s : command_chars) {
    if (s.c == c) {
      tt_flush();  // the pause or the DTR change comes after what was sent
      s.act();
      if (conf.debug_modem) screen_put(c == '|' ? '|' : c);
      return;
    }
  }
  tt_putc(static_cast<unsigned char>(c));
  if (conf.debug_modem) screen_put(c);
}

// --- reading a response -------------------------------------------------

// Wait for the first printable character of a response; false when a local
// key is waiting, the line is gone, or nothing came in time.
bool wait_response_start() {
  int64_t deadline = platform_hundredths() + reply_wait_seconds * 100;
  for (;;) {
    if (conf.debug_modem) modem_debug(":");
    if (tt_ready()) {
      int c = tt_peek() & 0x7F;
      modem_debug("*MODEM: peek = %d\n", c);
      if (c >= 32) return true;
      tt_getc();
      continue;
    }
    if (local_key_ready()) return false;
    int64_t left = deadline - platform_hundredths();
    if (left <= 0 || tt_wait_fd() < 0) return false;
    wait_line_or_key(static_cast<int>(left * 10));
  }
}

// The next character of a response line; -1 when none came for a while
// (the line ends there). Only the line is watched: a key typed meanwhile
// waits its turn.
int next_response_char() {
  int64_t deadline = platform_hundredths() + line_end_hundredths;
  while (!tt_ready()) {
    int64_t left = deadline - platform_hundredths();
    int fd = tt_wait_fd();
    if (left <= 0 || fd < 0) return -1;
    tt_flush();
    screen_flush();  // the modem's words shown so far (with debugging on)
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left * 10, dcd_poll_ms)));
  }
  return tt_getc() & 0x7F;
}

// Read one response line: printable characters up to the first control
// character after them. False when it had more than response_limit.
bool read_response(std::string& text) {
  modem_debug("*MODEM responding: ");
  text.clear();
  bool too_long = false;
  for (;;) {
    int c = next_response_char();
    if (c < 0) break;
    if (c < 32) {
      if (text.empty() && !too_long) continue;
      break;
    }
    if (static_cast<int>(text.size()) < response_limit) {
      text += static_cast<char>(c);
      if (conf.debug_modem) screen_put(c);
    } else {
      too_long = true;  // the rest of the line is read and dropped
    }
  }
  modem_debug("|\n");
  return !too_long;
}

bool fax_text_in(const std::string& response) {
  // An empty "fax" text would mark every response a fax call: it means no
  // fax detection instead.
  if (conf.fax.empty()) return false;
  return to_upper(response).find(to_upper(conf.fax)) != std::string::npos;
}

// --- waiting for a call -------------------------------------------------

enum class wait_step { init, await, connected, local };

[[noreturn]] void drop_and_end() {
  hang_up();
  end_program(conf.exit);
}

[[noreturn]] void fax_call() {
  notice("\n[Incoming FAX detected]\n");
  line_hooks.system_hook("fax");
  drop_and_end();
}

// The modem reports: act on the code of a response that arrived while
// waiting.
wait_step on_response(int code) {
  if (code == 2) {
    notice("Ring..");
    if (conf.auto_ata.empty()) return wait_step::await;
    code = modem_send(conf.auto_ata);
    if (code == -2) fax_call();
    return modem_result(code) ? wait_step::connected : wait_step::init;
  }
  if (code == -2) fax_call();
  if (code < 0) return wait_step::await;
  return modem_result(code) ? wait_step::connected : wait_step::init;
}

// The console keys while waiting, after the sysop keys declined the key.
wait_step on_console_key(int key) {
  int k = toupper(key & 0xFF);
  switch (k) {
    case 'Q':
    case 3: end_program(conf.quit);
    case '\r':
    case '\n':
    case ' ':
      notice("\n");
      line_hooks.console_action(' ');
      return wait_step::await;
    case 'A': {
      notice("\n[Trying to get answer..]\n");
      int code = modem_send(conf.answer);
      if (code == -2) fax_call();
      bool connected = modem_result(code);
      if (connected && tt_carrier()) return wait_step::connected;
      return wait_step::await;
    }
    case 'P': line_hooks.console_action('P'); return wait_step::init;
    case 'S': modem_send(conf.offhook); return wait_step::local;
    case '?':
    case 'C':
    case 'E':
    case 'F':
    case 'L':
    case 'M':
    case 'N':
    case 'T':
    case 'U':
    case 'V': line_hooks.console_action(k); return wait_step::await;
    default: notice("%c?\n", key & 0xFF); return wait_step::await;
  }
}

void initialise_modem() {
  notice("\nCalls: %ld\n", system_data.caller_number);
  caller_line.ignore_carrier = true;
  tt_speed(conf.speed);
  tt_dtr_off();
  pause_hundredths(40);
  tt_dtr_on();
  pause_hundredths(40);
  int code = modem_send(conf.initialize);
  if (code > 0) notice("\n[Hayes init not acknowledged, code %d]\n", code);
}

// Waits for a call with the modem initialised. Returns connected when a
// ring is answered and the carrier is up, local when the sysop takes the
// console, init when the modem is to be set up again; events falling due
// end the program with the cron exit, a line that is gone with the exit.
wait_step wait_for_call() {
  notice("Awaiting Call..");
  int64_t noted = platform_time();
  for (;;) {
    caller_line.ignore_carrier = true;
    caller_line.local_only = false;
    if (local_key_ready()) {
      int key = local_key_read();
      if (key < 0) continue;
      if (sysop_key_handler(key)) continue;
      caller_line.ignore_carrier = true;
      caller_line.local_only = true;
      notice("\n");
      wait_step next = on_console_key(key);
      if (next != wait_step::await) return next;
      notice("\n");
      notice("Awaiting Call..");
      noted = platform_time();
      continue;
    }
    if (!tt_ready()) {
      if (platform_time() - noted >= 60) {
        if (line_hooks.events_due()) end_program(conf.cron);
        noted = platform_time();
        screen_put('.');
        screen_flush();
      }
      int64_t left = noted + 60 - platform_time();
      if (tt_wait_fd() < 0 && !console_has_keyboard()) {
        // Neither a modem nor a sysop can ever say anything: the line
        // is gone for good (its device vanished).
        end_program(conf.exit);
      }
      wait_line_or_key(static_cast<int>(std::max<int64_t>(left, 1) * 1000));
      continue;
    }
    if ((tt_peek() & 0x7F) < 32) {
      tt_getc();
      continue;
    }
    wait_step next = on_response(modem_reply());
    if (next != wait_step::await) return next;
  }
}

}  // namespace

// --- the operations -----------------------------------------------------

int modem_code(const std::string& response) {
  if (!response.empty() && isdigit(static_cast<unsigned char>(response[0])))
    return static_cast<int>(std::min(strtol(response.c_str(), nullptr, 10), long(INT_MAX)));
  if (fax_text_in(response)) return -2;
  if (starts_nocase(response, "CONNECT")) {
    size_t i = 7;
    while (i < response.size() && (response[i] == ' ' || response[i] == '\t')) ++i;
    return lookup(response.substr(i), connect_results, std::size(connect_results));
  }
  return lookup(response, word_results, std::size(word_results));
}

int modem_reply() {
  for (;;) {
    if (!wait_response_start()) return -1;
    std::string response;
    if (!read_response(response)) return -1;
    int code = modem_code(response);
    if (code != -3) return code;
    if (starts_nocase(response, "AT")) {
      // The modem echoes the command; the answer comes on the next line.
      if (to_upper(conf.initialize).find("E1") == std::string::npos) notice("[ Echo should't be on - waaah! ]\n");
      continue;
    }
    notice("[ Barf: %s ]\n", response.c_str());
    return 4;
  }
}

int modem_send(const std::string& command) {
  if (command.empty()) {
    modem_flush();
    return -1;
  }
  modem_debug("*MODEM sending: ");
  modem_flush();
  send_command_char('|');
  for (char c : command) send_command_char(c);
  send_command_char('|');
  modem_debug("\n");
  return modem_reply();
}

bool modem_result(int code) {
  for (const result_row& row : result_table) {
    for (int i = 0; i < row.count; ++i) {
      if (row.codes[i] != code) continue;
      notice("%s", row.message);
      if (row.speed == 0) return false;
      tt_speed(row.speed);
      return true;
    }
  }
  if (code == -1) return false;
  notice("\n[ Hayes code %d ]\n", code);
  return false;
}

void modem_flush() {
  while (tt_ready()) {
    int c = tt_getc();
    modem_debug("*MODEM flushed: %d\n", c & 0x7F);
  }
}

void await_call() {
  reset_for_new_call();
  node_here("waiting");
  sysop_key_guard = false;
  time_t now = static_cast<time_t>(platform_time());
  struct tm lt {};
  localtime_r(&now, &lt);
  if (lt.tm_year + 1900 <= 1990) notice("\n< YOUR DATE & TIME ARE INCORRECT >\n");
  caller_line.local_only = false;
  tt_init();
  for (;;) {
    initialise_modem();
    wait_step next = wait_for_call();
    if (next == wait_step::init) continue;
    if (next == wait_step::local) {
      caller_line.local_only = true;
      caller_line.ignore_carrier = true;
      return;
    }
    break;
  }
  tt_flush();
  pause_hundredths(150);
  caller_line.local_only = false;
  caller_line.ignore_carrier = false;
  modem_debug("*MODEM: answered\n");
  if (!tt_carrier()) {
    caller_line.ignore_carrier = true;
    drop_and_end();
  }
  modem_flush();
  this_run.connect_speed = caller_line.line_speed;
}

void take_online_call(long) {
  tt_init();
  caller_line.local_only = false;
  caller_line.ignore_carrier = false;
}

namespace {

// The trace of the end of a call, on the standard output like the rest of
// the end of the program.
void dropped_dead() {
  if (!conf.debug_modem) return;
  printf("*MODEM: dropped dead\n");
  fflush(stdout);
}

}  // namespace

void hang_up() {
  if (caller_line.local_only) {
    dropped_dead();
    return;
  }
  if (tt_carrier()) notice("\n[dropping connection]\n");
  tt_flush();                     // the last words go before DTR drops
  bool modem = port.modem_lines;  // a pseudo-terminal or a socket has none: closing it is the hang-up
  tt_dtr_off();
  if (modem) {
    // The modem needs a moment with DTR low before it lets the line go.
    modem_debug("*MODEM: napping\n");
    pause_hundredths(30);
  }
  int64_t noted = platform_hundredths();
  modem_debug("*MODEM: waiting for carrier to drop\n");
  bool escaped = false;
  while (tt_carrier()) {
    if (local_key_ready()) {
      local_key_read();
      break;
    }
    if (!escaped && platform_hundredths() - noted > escape_after_hundredths) {
      // A modem that ignores DTR (&D0) still hangs up when told to.
      escaped = true;
      modem_debug("*MODEM: escaping to command mode\n");
      pause_hundredths(110);
      for (char c : std::string("+++")) tt_putc(c);
      tt_flush();  // the guard time runs from the last "+"
      pause_hundredths(110);
      for (char c : std::string("ATH\r")) tt_putc(c);
      tt_flush();
    }
    if (platform_hundredths() - noted > 1000) {
      notice("[carrier never dropped, cycling anyway]\n");
      break;
    }
    wait_line_or_key(50);
    modem_flush();
  }
  modem_debug("*MODEM: hangup complete\n");
  dropped_dead();
}

bool carrier_lost() {
  if (caller_line.local_only || caller_line.ignore_carrier || tt_carrier()) return false;
  // A line whose far side closed never comes back; a port's DCD may: a
  // drop shorter than a second is ignored.
  if (!port.hung) {
    pause_hundredths(100);
    if (tt_carrier()) return false;
  }
  // Output from here on must not come back here.
  caller_line.ignore_carrier = true;
  notice("\n[carrier lost]\n");
  caller_line.local_only = true;
  modem_flush();
  return true;
}

int get_key() {
  local_key_flag = false;
  int64_t last_input = platform_time();
  for (;;) {
    if (console_end_signal()) end_call("LOST");  // hung up, or told to stop
    bool watched = !caller_line.ignore_carrier;
    if (watched && platform_time() - last_input > conf.timeout) {
      last_input = platform_time();
      notice("\n%s: idle limit exceeded - logging out\n", conf.node.c_str());
      end_call("IDLE");
    }
    if (local_key_ready()) {
      int k = local_key_read();
      if (k >= 0) {
        if (sysop_key_handler(k)) {
          last_input = platform_time();
          continue;
        }
        return k & 0xFF;
      }
    }
    if (tt_ready()) {
      local_key_flag = false;
      return tt_getc() & 0xFF;
    }
    // Before the wait the output so far reaches the caller (keys that
    // were waiting already are echoed together). A line found gone by the
    // look at it or by this send ends the call.
    tt_flush();
    if (watched && carrier_lost()) end_call("LOST");
    int fd = tt_wait_fd();
    if (!watched && fd < 0 && !console_has_keyboard()) {
      // Nothing can ever arrive: the console went away and no line is open.
      end_call("LOST");
    }
    int timeout_ms = -1;
    if (watched) {
      int64_t left = last_input + conf.timeout + 1 - platform_time();
      timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left * 1000, INT_MAX / 2));
    }
    wait_line_or_key(timeout_ms);
  }
}
