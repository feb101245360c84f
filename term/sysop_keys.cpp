#include "term/sysop_keys.h"

#include <cstdlib>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/pwrec.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/modem.h"
#include "line/terminal_mode.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/program_exit.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

namespace {

void not_available() { term_printf("\nNot available.\n"); }

}  // namespace

// Hooks to the layers above, assigned in app/wiring.cpp.
sysop_key_hook_table sysop_key_hooks = {not_available, not_available};

namespace {

// What a key found when it came; "restore local_only" puts it back.
struct key_context {
  bool local_only;
  bool ansi_mode;
};
// What a key found when it came, for the sysop key functions it runs.
key_context ctx;

void restore_local() { caller_line.local_only = ctx.local_only; }

constexpr int ctrl_d = 4;
constexpr int time_bonus = 15;

// The minutes of the call's allowance still left.
int minutes_left() { return call.time_left - static_cast<int>((platform_time() - call.login_time) / 60); }

// A fresh call at the login prompt, on the console or on the line.
[[noreturn]] void restart_call(bool on_line) {
  caller_line.ignore_carrier = !on_line;
  caller_line.local_only = !on_line;
  sysop_key_guard = false;
  throw call_restart{true, ""};
}

[[noreturn]] void drop_and_exit() {
  hang_up();
  end_program(conf.exit);
}

void key_quit() {
  term_printf("\n\nQuit..\n");
  end_program(conf.quit);
}

void key_duplex() {
  console_set.half_duplex = !console_set.half_duplex;
  term_printf("%s duplex\n", console_set.half_duplex ? "HALF" : "FULL");
}

void key_sysop_status() {
  if (!call.cur_user || call.cur_user->pw_privilege == 9) return;
  call.sysop_mode = !call.sysop_mode;
  call.privilege = call.sysop_mode ? 9 : call.cur_user->pw_privilege;
  restore_local();  // the caller is told too
  term_printf("\nSYSOP status %s.\n", call.sysop_mode ? "ON" : "OFF");
  caller_line.local_only = true;
}

void key_account() {
  if (!call.cur_user) return;
  // The editor reads the account from the file and the call takes the
  // edited record back: what the call changed and has not written yet (a
  // protocol chosen, the time of a new-scan) is written first, so that it
  // is neither shown stale nor lost.
  save_cur_user();
  // The editor reads its answers into the input line; the caller may be
  // half-way through typing one, which goes on afterwards as it was.
  typed_line typing = input_line;
  sysop_key_hooks.edit_account();
  input_line = typing;
}

void key_hang_up() {
  screen_save();
  draw_box(10, 4, 29, 8, "Disconnect");
  screen_goto(6, 12);
  screen_write("Hang-up? ");
  screen_flush();
  int k = local_key_read();
  screen_restore();
  if (k == 'y' || k == 'Y') {
    restore_local();
    drop_and_exit();
  }
}

void key_shell() {
  screen_save();
  term_printf("\n[shell - type EXIT to return]\n");
  sysop_key_hooks.shell();
  // The parsed words go; a line the caller is half-way through typing
  // stays as it was typed.
  std::string text = input_line.text;
  int length = input_line.length;
  parse_words("");
  input_line.text = text;
  input_line.length = length;
  screen_restore();
}

void key_chat() {
  restore_local();
  chat();
}

void key_validate() {
  restore_local();
  if (!call.cur_user || call.cur_user->pw_access != 0) return;
  pwrec& u = *call.cur_user;
  put_pw_text(u.pw_fake_level, "1");
  put_pw_text(u.pw_comment, "No Comment..");
  u.pw_access = 1;
  call.level_class = 1;
  term_printf("\nYou have been Validated. Carry on.\n");
  status_line();
}

void key_speed() {
  screen_save();
  draw_box(10, 4, 36, 8, "Modem Speed");
  screen_goto(6, 12);
  screen_write("Speed <" + std::to_string(static_cast<unsigned>(caller_line.line_speed)) + ">? ");
  screen_flush();
  // The answer is typed at the console.
  std::string typed;
  for (;;) {
    int k = local_key_read();
    if (k < 0 || k == '\r' || k == '\n' || k == key::escape) break;
    if ((k == 8 || k == 127) && !typed.empty()) {
      typed.pop_back();
      screen_write("\b \b");
    } else if (k >= '0' && k <= '9' && typed.size() < 6) {
      typed += static_cast<char>(k);
      screen_put(k);
    }
    screen_flush();
  }
  screen_restore();
  long speed = atol(typed.c_str());
  if (speed >= 300) tt_speed(speed);
}

void key_menu() {
  screen_save();
  std::vector<std::string> lines;
  if (FILE* f = fopen((conf.paths.menus + "/local").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f) && lines.size() < 18) {
      std::string s = buf;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      lines.push_back(s.substr(0, 69));
    }
    fclose(f);
  }
  int n = static_cast<int>(lines.size());
  draw_box(3, 3, 75, n + 5, "Kobble v1.65 KEYBOARD COMMAND MENU");
  screen_attribute(15);
  for (int i = 0; i < n; ++i) {
    screen_goto(5 + i + 1, 6);
    screen_write(lines[i]);
  }
  screen_goto(screen_rows() - 1, 0);
  screen_flush();
  local_key_read();
  screen_attribute(conf.colors.normal);
  screen_restore();
}

void key_local_call() {
  caller_line.ignore_carrier = true;
  call.cur_user.reset();  // released unsaved: no log-off
  restart_call(false);
}

void key_line_call() {
  call.cur_user.reset();
  restart_call(true);
}

void key_drop() {
  restore_local();
  drop_and_exit();
}

void key_shoo() {
  restore_local();
  show_text("shoo");
  drop_and_exit();
}

void key_parity() {
  static constexpr const char* names[] = {"NO", "EVEN", "ODD"};
  line_fmt.line_parity = (line_fmt.line_parity + 1) % 3;
  line_fmt.line_stop_bits = 1;
  line_fmt.line_data_bits = line_fmt.line_parity ? 7 : 8;
  term_printf("\n( %s parity, %d data, %d stop )\n", names[line_fmt.line_parity], line_fmt.line_data_bits,
              line_fmt.line_stop_bits);
  tt_speed(caller_line.line_speed);
}

void key_availability() {
  set_sysop_available(!sysop_available());
  status_line();
}

void key_control_show() {
  console_set.control_show = !console_set.control_show;
  term_printf("\nControl show %s\n", console_set.control_show ? "ON" : "OFF");
}

void key_backspace() {
  console_set.backspace_del = !console_set.backspace_del;
  term_printf("\nBackspace sends %s\n", console_set.backspace_del ? "DEL" : "^H");
}

void key_terminal() { terminal_mode(); }

void key_home() { local_clear_screen(); }

void key_more_time() {
  if (!call.cur_user) return;
  call.time_left += time_bonus;
  term_printf("\nTIME EXTENDED, you have %d minutes left\n", minutes_left());
}

struct sysop_key_row {
  int key;
  void (*action)();
};

constexpr sysop_key_row sysop_keys[] = {
    {0x1000, key_quit},          {0x1200, key_duplex},     {0x1400, key_sysop_status}, {0x1600, key_account},
    {0x2300, key_hang_up},       {0x2400, key_shell},      {0x2E00, key_chat},         {0x2F00, key_validate},
    {0x3000, key_speed},         {key::f1, key_menu},      {key::f2, key_local_call},  {key::f3, key_line_call},
    {key::f4, key_drop},         {key::f5, key_shoo},      {key::f6, key_parity},      {key::f7, key_availability},
    {key::f8, key_control_show}, {key::f9, key_backspace}, {key::f10, key_terminal},   {key::home, key_home},
    {key::end, key_more_time},
};

// The guard is down again however a key's action ends.
struct guard_hold {
  guard_hold() { sysop_key_guard = true; }
  ~guard_hold() { sysop_key_guard = false; }
};

}  // namespace

int sysop_key(int key) {
  if (key < 256 || sysop_key_guard) return 0;
  line_unbatched unbatched;  // what the key shows the caller goes at once
  ctx = {caller_line.local_only, terminal.ansi_mode};
  guard_hold hold;
  caller_line.local_only = true;
  terminal.ansi_mode = false;
  for (const sysop_key_row& row : sysop_keys) {
    if (row.key == key) {
      row.action();
      break;
    }
  }
  caller_line.local_only = ctx.local_only;
  terminal.ansi_mode = ctx.ansi_mode;
  return key;
}

void chat() {
  if (caller_line.local_only || !tt_carrier()) {
    screen_put(7);
    screen_flush();
    return;
  }
  int64_t started = platform_time();
  caller_line.local_only = false;
  term_printf("\n[chat mode entered - ALT-C to exit]\n");
  show_text("trumpet");
  for (;;) {
    int c = term_getc();
    if (c == 0 || (c == ctrl_d && local_key_flag)) break;
    if (c == 8 || c == 127) {
      term_printf("\b \b");
    } else {
      term_putc(c);
      if (c == '\r') term_putc('\n');
    }
  }
  term_printf("\n[chat mode exited]\n");
  call.page_flag = false;
  status_line();
  call.time_left += static_cast<int>((platform_time() - started) / 60);
}
