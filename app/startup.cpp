#include "app/startup.h"

#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/call.h"
#include "app/interpreter.h"
#include "app/wiring.h"
#include "base/log.h"
#include "base/multitask.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "line/comm_driver.h"
#include "line/comm_driver.h"
#include "line/modem.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "sections/events.h"
#include "sections/mail/incoming.h"
#include "sections/mail/mail.h"
#include "sections/news/forum.h"
#include "term/term_io.h"

namespace {

bool is_number(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reading the static file and everything that depends on it.
void configure() {
  read_static_file(find_static_file());
  derive_settings();
  load_forums();
  load_aliases();
  load_header_flags();
  prepare_schedule();
  read_system_data();
  open_capture_and_logger();
}

void check_environment() {
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_col < 80) {
    notice("Run in 80 columns only.\n");
    end_program(conf.fail);
  }
  // Ctrl-Break does nothing during a call.
  signal(SIGINT, SIG_IGN);
  compute_clock_offset();
  multitask_setup();
  term_console_setup();  // the local console and the status line
  connect_modules();     // the notices reach the console from here on
  // The line is opened by the modes that use it (waiting for a call,
  // online, terminal mode), not for a call on the console.
}

// What standard input is, for the message of a call nobody can type in.
const char* input_kind() {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return "closed";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISCHR(st.st_mode)) return "a device that is no terminal";
  return "no terminal";
}

// A message of the start-up for whoever started the program: on the
// console's screen, or on the standard error when the screen is no
// terminal (and so writes nowhere).
void startup_message(const std::string& text) {
  if (screen_is_terminal()) {
    notice("%s", text.c_str());
  } else {
    fputs(text.c_str(), stderr);
    fflush(stderr);
  }
}

// A call needs someone who can type: the console's keyboard or an open
// line. Without either it would end at once, so say why instead.
void require_input() {
  if (console_has_keyboard() || tt_wait_fd() >= 0) return;
  startup_message(std::string("kobble -- nobody can type in this call: standard input is ") + input_kind() +
                  ", not a terminal, and no line is open\n");
  end_program(conf.fail);
}

[[noreturn]] void online(const std::vector<std::string>& args) {
  online_args o = parse_online(args);
  if (o.speed != 0) {
    take_online_call(o.speed);
    this_run.connect_speed = o.speed;
    std::string banner = "[online " + std::to_string(o.speed);
    if (o.limited) banner += ", limit " + std::to_string(o.limit) + " minutes";
    banner += "]\n";
    if (screen_is_terminal()) {
      screen_write(banner);
      screen_flush();
    } else {
      fputs(banner.c_str(), stdout);
      fflush(stdout);
    }
    tt_speed(o.speed);
  }
  if (o.limited) this_run.time_limit_override = o.limit;
  require_input();
  run_call(o.name);
}

int run_mode(const std::vector<std::string>& args) {
  if (args.empty()) {
    if (check_events()) return conf.cron;
    try {
      await_call();
    } catch (const call_restart&) {
      // F2 or F3 while waiting: a call at the login prompt follows.
    }
    require_input();  // a modem that answered has opened the line
    run_call(std::nullopt);
  }
  const std::string& mode = args[0];
  if (strcasecmp(mode.c_str(), "local") == 0) {
    require_input();
    run_call(std::nullopt);
  }
  if (strcasecmp(mode.c_str(), "online") == 0) online(args);
  if (strcasecmp(mode.c_str(), "term") == 0) {
    try {
      terminal_mode();
    } catch (const call_restart&) {
      // F2 or F3 leave terminal mode for a call at the login prompt.
    }
    run_call(std::nullopt);
  }
  startup_message("[invalid option, " + mode + "]\n");
  return conf.exit;
}

}  // namespace

online_args parse_online(const std::vector<std::string>& args) {
  online_args o;
  size_t i = 1;
  if (i < args.size() && is_number(args[i])) o.speed = atol(args[i].c_str());
  // A number 0, or a word that is no number, is not consumed: it is the
  // word then compared with "limit", or else the name.
  if (o.speed != 0) ++i;
  if (i < args.size() && strcasecmp(args[i].c_str(), "limit") == 0) {
    o.limited = true;
    o.limit = i + 1 < args.size() ? atoi(args[i + 1].c_str()) : 0;
    i += 2;
  }
  if (i < args.size()) o.name = args[i];
  return o;
}

int run_started(const std::function<int()>& body) {
  int code = 0;
  try {
    configure();
    check_environment();
    try {
      code = body();
    } catch (const call_end& end) {
      finish_call(end);  // a call that ended outside run_call
    }
  } catch (const program_exit& e) {
    code = e.code;
  }
  fflush(stdout);
  tt_close();
  term_console_restore();
  close_capture_and_logger();
  return code;
}

// "kobble rmail user..." or the program run under the name "rmail": a
// letter from the mail transport on standard input, no call.
static bool incoming_mode(int argc, char** argv) {
  std::string name = argv[0] ? argv[0] : "";
  name = name.substr(name.find_last_of('/') + 1);
  return name == "rmail" || (argc > 1 && strcasecmp(argv[1], "rmail") == 0);
}

// The incoming-mail program is a program of its own, kobble-rmail, beside
// this one: run it with the recipients.
static int incoming(int argc, char** argv) {
  bool own_name = argc > 1 && strcasecmp(argv[1], "rmail") == 0;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
  program = program.substr(0, program.find_last_of('/') + 1) + "kobble-rmail";
  std::vector<char*> args{program.data()};
  args.insert(args.end(), argv + (own_name ? 2 : 1), argv + argc);
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  fprintf(stderr, "rmail: cannot run %s: %s\n", program.c_str(), strerror(errno));
  return ex_tempfail;  // the transport keeps the letter
}

int kobble_main(int argc, char** argv) {
  if (argc > 0 && incoming_mode(argc, argv)) return incoming(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_started([&args] { return run_mode(args); });
}
