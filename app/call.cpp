// The life of one call: start, login, the welcome and the command loop,
// and the end with logging off and hanging up. See app/call.h.
#include "app/call.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "accounts/pwfile.h"
#include "app/interpreter.h"
#include "base/log.h"
#include "base/multitask.h"
#include "base/node_state.h"
#include "base/settings.h"
#include "line/door_notice.h"
#include "line/modem.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "sections/mail/mail.h"
#include "sections/news/forum.h"
#include "term/detect.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/login.h"

namespace {

bool same_local_day(int64_t a, int64_t b) {
  time_t ta = static_cast<time_t>(a - clock_offset()), tb = static_cast<time_t>(b - clock_offset());
  struct tm la {};
  struct tm lb {};
  localtime_r(&ta, &la);
  localtime_r(&tb, &lb);
  return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

int64_t local_midnight(int64_t t) {
  time_t tt = static_cast<time_t>(t - clock_offset());
  struct tm lt {};
  localtime_r(&tt, &lt);
  return t - (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
}

// A home directory that holds nothing but "@" and "." entries goes away
// when its owner logs off.
void remove_empty_home(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '@' && e->d_name[0] != '.') {
      empty = false;
      break;
    }
  }
  closedir(d);
  if (empty) rmdir(dir.c_str());
}

std::string connect_text_for(long speed) {
  char buf[48];
  if (speed >= 10000)
    snprintf(buf, sizeof buf, "%2ld.%1ldkb", speed / 1000, (speed % 1000) / 100);
  else if (speed == 0)
    snprintf(buf, sizeof buf, "     ");
  else
    snprintf(buf, sizeof buf, "%4ldb", speed);
  return buf;
}

// An account whose shell field holds a command runs it in place of the
// command loop, and the call ends after it.
void run_account_command() {
  pwrec& u = *call.cur_user;
  std::string shell = pw_text(u.pw_shell);
  if (shell.empty() || shell[0] == ' ') return;
  dispatch(shell);
  if (u.pw_access < -1) drop_line();
  end_call("EXIT");
}

// Login, the welcome and the command loop; the loop never returns.
[[noreturn]] void serve_caller() {
  bool runs_command = login(this_run.preset_name);
  door_notice_logged_in();
  if (runs_command) run_account_command();
  afterlogin();
}

}  // namespace

void log_off(const char* reason) {
  // A call that ends while logging off (the line drops at the "logout"
  // text) is logged off once.
  static bool logging_off = false;
  if (!call.cur_user || logging_off) return;
  logging_off = true;
  struct done_guard {
    ~done_guard() { logging_off = false; }
  } done;
  pwrec& u = *call.cur_user;
  bool poof = strcasecmp(reason, "POOF") == 0;
  int64_t t = now();

  ++u.pw_calls;
  u.pw_last_msg = static_cast<int32_t>(system_data.message_counter);
  u.pw_calls_today = same_local_day(u.pw_last_login, t) ? u.pw_calls_today + 1 : 1;
  int64_t since = call.login_time;
  int earlier = call.minutes_earlier;
  if (!same_local_day(since, t)) {
    since = local_midnight(t);  // the call started before midnight
    earlier = 0;
  }
  u.pw_minutes_today = static_cast<uint16_t>(earlier + (t - since) / 60);
  u.pw_last_login = static_cast<uint32_t>(t);

  system_data.last_caller = last_caller_text(u);
  // Only what this call changed: a sysop's lock, access level or validation
  // made while the caller was on stays, and a deleted account stays deleted.
  save_cur_user();

  if (!poof && !console_end_signal()) show_text("logout");  // nobody left to read it after a hang-up

  std::string identity = pw_text(u.pw_identity);
  std::string level = identity;
  if (u.pw_access >= 0) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s <%d%s", identity.c_str(), u.pw_access, call.posts ? "+>" : ">");
    level = buf;
  }
  std::string login_at =
      to_12_hour(call.login_time_text.empty() ? format_time(1, call.login_time) : call.login_time_text);
  std::string logout_at = to_12_hour(format_time(1, t));
  if (call.connect_text.empty()) call.connect_text = connect_text_for(this_run.connect_speed);

  if (poof) {
    term_printf("Traces of your visit have vanished.\n");
    log_event("poof");
  } else {
    std::string weekday = to_upper(format_time(3, t).substr(0, 3));
    write_callers_line({system_data.caller_number, call.connect_text, pw_text(u.pw_name), level, login_at, logout_at,
                        weekday, call.cmd_count, reason});
  }

  remove_empty_home(home_dir(pw_text(u.pw_name)));
  call.cur_user.reset();
}

void finish_call(const call_end& end) {
  // The call is over: a carrier that goes while logging off changes nothing.
  caller_line.ignore_carrier = true;
  if (end.reason == "LOST") terminal.echo_override = 0;
  if (!end.reason.empty()) log_off(end.reason.c_str());
  hang_up();
  node_here_gone();
  end_program(end.exit_code >= 0 ? end.exit_code : conf.exit);
}

void at_prompt() {
  node_here("on-line", cur_forum ? std::string("prompt, forum ") + cur_forum->name.c_str() : "command prompt");
  for (const node_message& m : node_here_messages())
    term_printf("\n[Message from %s at %s] %s\n", m.from.c_str(), format_time(1, m.sent).c_str(), m.text.c_str());
}

void node_command(const std::string& word) {
  node_here("on-line", cur_forum ? to_lower(word) + ", forum " + cur_forum->name.c_str() : to_lower(word));
}

void afterlogin() {
  pwrec& u = *call.cur_user;
  call.login_time = now();
  node_here("on-line", "logging in");
  // An account that never chose a terminal ("unknown", as the shared guest
  // has it) keeps the one the call found at connect.
  std::string terminal_name = pw_text(u.pw_terminal);
  if (strcasecmp(terminal_name.c_str(), "unknown") == 0 && !detected_terminal_name().empty())
    terminal_name = detected_terminal_name();
  set_terminal(terminal_name);
  status_line();
  if (extern_exists("_system", "login")) foreign("_system", "login", pw_text(u.pw_name), nullptr, false, true);
  show_text("welcome");
  new_mail_notice();
  call.login_time_text = format_time(1, call.login_time);
  set_prompt(conf.prompt);
  if (!select_forum(conf.general)) {
    term_printf("kobble -- Cannot set initial newsgroup \"%s\"\n", conf.general.c_str());
    drop_line();
  }
  std::string startup = home_dir(pw_text(u.pw_name)) + "/kobble";
  if (file_ptr f = open_file(startup, "r")) {
    char buf[512];
    std::vector<std::string> lines;
    while (fgets(buf, sizeof buf, f.get())) {
      buf[strcspn(buf, "\r\n")] = '\0';
      lines.push_back(buf);
    }
    f.reset();
    for (const auto& l : lines) dispatch(l);
  }
  command_loop();
}

void run_call(std::optional<std::string> name) {
  console_catch_end_signals();
  for (bool fresh_entry = true;;) {
    if (fresh_entry) {
      reset_for_new_call();
      node_here("logging in");
      if (conf.auto_login_set) name = network_login_name();
      // Once per run, before anything is shown: the entry screen is chosen
      // for the terminal the caller has.
      if (!detected.done) detect_terminal();
      if (!name) {
        screen_batch entry;  // the screen and the entry text in one piece
        clear_screen();
        update_data_file(take_caller_number);
        show_text("entry");
      } else {
        ++this_run.captive;
      }
      if (!this_run.restart_saved) {
        this_run.restart_saved = true;
        this_run.preset_name = name.value_or("");
      }
    }
    try {
      reset_for_new_call();
      serve_caller();
    } catch (const call_restart& r) {
      // Whatever the abandoned call held has been released on the way here.
      if (!r.log_off_reason.empty()) log_off(r.log_off_reason.c_str());
      fresh_entry = r.fresh_entry;
    } catch (const call_end& end) {
      finish_call(end);
    }
  }
}
