/*
 * Holds the call, run, line and system-data globals, the logging-off bookkeeping and the loop that
 * serves a call. run_call resets the call state, serves the caller and catches call_restart to
 * start over. update_data_file changes the shared data file under a lock. log_off writes the
 * account and the callers log and drops cur_user; end_call runs log_off, then ends the program.
 */
#include "core/call.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "core/log.h"
#include "editor/message.h"
#include "core/multitask.h"
#include "core/settings.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/login.h"
#include "users/pwfile.h"

call_state call;
run_state run;
line_flags line;
system_data_t system_data;

std::string line_name() {
  if (line.local_only) return "con";
  return "com" + std::to_string(conf.device);
}

std::string home_dir(const std::string& login_name) {
  // A name of ten letters keeps its first eight; shorter names are used whole.
  return conf.user + "/" + login_name.substr(0, 8);
}

std::string caller_login() { return call.cur_user ? pw_text(call.cur_user->pw_name) : std::string(); }

std::string caller_home() { return call.cur_user ? home_dir(caller_login()) : std::string(); }

void mark_queued() { conf.exit = conf.queued; }

namespace {

std::string read_data_line(FILE* f) {
  // fgets reads at most 85 characters; the rest of a longer line is what the next read returns.
  char buf[86];
  // At end of file the result is empty, which atol turns into 0.
  if (!fgets(buf, sizeof buf, f)) return "";
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string last_caller_text(const pwrec& rec) {
  return pw_text(rec.pw_name) + " (" + pw_text(rec.pw_identity) + ")";
}

bool same_local_day(int64_t a, int64_t b) {
  time_t ta = static_cast<time_t>(a - clock_offset()), tb = static_cast<time_t>(b - clock_offset());
  struct tm la{}, lb{};
  localtime_r(&ta, &la);
  localtime_r(&tb, &lb);
  // Two times are the same day when their local year and day of the year agree after
  // clock_offset() is taken off both.
  return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

int64_t local_midnight(int64_t t) {
  time_t tt = static_cast<time_t>(t - clock_offset());
  struct tm lt{};
  localtime_r(&tt, &lt);
  // At 14:05:30 local time this subtracts 50730 seconds.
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
  // 14400 gives "14.4kb", 9600 gives "9600b", and 0 gives five spaces.
  if (speed >= 10000)
    snprintf(buf, sizeof buf, "%2ld.%1ldkb", speed / 1000, (speed % 1000) / 100);
  else if (speed == 0)
    snprintf(buf, sizeof buf, "     ");
  else
    snprintf(buf, sizeof buf, "%4ldb", speed);
  return buf;
}

// Reset what belongs to one call (step 1 and 5 of a call's start).
void reset_call_state() {
  // Assigning a fresh call_state also releases cur_user.
  call = call_state{};
  term_reset_call_state();
  reset_message_state();
}

// Login, the welcome and the command loop; the loop never returns.
[[noreturn]] void serve_caller() {
  login(run.preset_name);
  afterlogin();
}

}  // namespace

void read_system_data() {
  file_ptr f = open_file(conf.paths.data, "r");
  if (!f) {
    notice("kobble -- error reading %s file\n", conf.paths.data.c_str());
    end_program(conf.fail);
  }
  system_data.caller_number = atol(read_data_line(f.get()).c_str());
  system_data.message_counter = atol(read_data_line(f.get()).c_str());
  // The file holds three lines in this order: caller number, message counter and last caller,
  // which is cut to 60 characters.
  system_data.last_caller = read_data_line(f.get()).substr(0, 60);
}

void update_data_file(int flags) {
  if (!all_printable(system_data.last_caller)) return;
  file_ptr f = open_shared(conf.paths.data, "r+");
  if (!f) return;
  // The lock is held until the function returns, so the read, the increments and the rewrite
  // happen as one step.
  held_lock lock(f.get());
  long a = atol(read_data_line(f.get()).c_str());
  long b = atol(read_data_line(f.get()).c_str());
  std::string last = read_data_line(f.get());
  // The post-increment takes the file's value and writes back one more: a file reading 41 gives
  // this call 41 and then holds 42.
  if (flags & take_caller_number) system_data.caller_number = a++;
  if (flags & take_message_number) system_data.message_counter = b++;
  if ((flags & record_last_caller) && call.cur_user) last = last_caller_text(*call.cur_user);
  rewind(f.get());
  fprintf(f.get(), "%ld\n%ld\n%s\n", a, b, last.c_str());
}

void log_off(const char* reason) {
  // With nobody logged in there is nothing to record, so a second log_off does nothing.
  if (!call.cur_user) return;
  pwrec& u = *call.cur_user;
  bool poof = strcasecmp(reason, "POOF") == 0;
  int64_t t = now();

  ++u.pw_calls;
  u.pw_last_msg = static_cast<int32_t>(system_data.message_counter);
  u.pw_calls_today = same_local_day(u.pw_last_login, t) ? u.pw_calls_today + 1 : 1;
  int64_t since = call.login_time;
  int earlier = call.minutes_earlier;
  // A call that began before midnight counts only the minutes since midnight: a login at 23:50
  // with 30 earlier minutes and a logoff at 00:20 records 20.
  if (!same_local_day(since, t)) {
    since = local_midnight(t);  // the call started before midnight
    earlier = 0;
  }
  u.pw_minutes_today = static_cast<uint16_t>(earlier + (t - since) / 60);
  u.pw_last_login = static_cast<uint32_t>(t);

  system_data.last_caller = last_caller_text(u);
  savepw(u);

  // POOF shows no logout text and writes no callers line, only the "poof" event.
  if (!poof) show_text("logout");

  std::string identity = pw_text(u.pw_identity);
  std::string level = identity;
  // A negative access level leaves the identity alone; otherwise "Bob" with access 5 and a posting
  // this call becomes "Bob <5+>".
  if (u.pw_access >= 0) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s <%d%s", identity.c_str(), u.pw_access, call.posts ? "+>" : ">");
    level = buf;
  }
  // The recorded login text wins over the login time formatted again.
  std::string login_at = to_12_hour(call.login_time_text.empty() ? format_time(1, call.login_time) : call.login_time_text);
  std::string logout_at = to_12_hour(format_time(1, t));
  if (call.connect_text.empty()) call.connect_text = connect_text_for(run.connect_speed);

  if (poof) {
    term_printf("Traces of your visit have vanished.\n");
    log_event("poof");
  } else {
    std::string weekday = to_upper(format_time(3, t).substr(0, 3));
    write_callers_line({system_data.caller_number, call.connect_text, pw_text(u.pw_name), level,
                        login_at, logout_at, weekday, call.cmd_count, reason});
  }

  remove_empty_home(home_dir(pw_text(u.pw_name)));
  call.cur_user.reset();
}

void end_call(const char* reason) {
  log_off(reason);
  // The modem hangs up here once a serial line can be open.
  if (conf.debug_modem) {
    screen_write("*MODEM: dropped dead\n");
    screen_flush();
  }
  end_program(conf.exit);
}

void drop_line() {
  // The modem hangs up here once a serial line can be open.
  end_program(conf.exit);
}

void login_command() {
  // captive is a count; any nonzero value refuses.
  if (run.captive) {
    term_printf("\nSorry, LOGIN disabled (captive mode).\n");
    return;
  }
  log_off("IN");
  // fresh_entry false makes run_call go straight back to login, without the entry screen or a new
  // caller number.
  throw call_restart{false};
}

void run_call(std::optional<std::string> name) {
  for (bool fresh_entry = true;;) {
    if (fresh_entry) {
      reset_call_state();
      // An automatic login replaces any name that was passed in.
      if (conf.auto_login_set) name = network_login_name();
      if (!name) {
        clear_screen();
        // Only an entry without a name takes a caller number and shows "entry"; a named entry
        // raises captive.
        update_data_file(take_caller_number);
        show_text("entry");
      } else {
        ++run.captive;
      }
      // Only the first entry of the run records the preset name.
      if (!run.restart_saved) {
        run.restart_saved = true;
        run.preset_name = name.value_or("");
      }
    }
    try {
      // This reset also runs on a restart, so the abandoned call's state never reaches the next
      // login.
      reset_call_state();
      serve_caller();
    } catch (const call_restart& r) {
      // Whatever the abandoned call held has been released on the way here.
      fresh_entry = r.fresh_entry;
    }
  }
}
