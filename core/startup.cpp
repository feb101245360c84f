#include "core/startup.h"

#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/log.h"
#include "core/multitask.h"
#include "core/settings.h"
#include "core/wiring.h"
#include "comm/comm_driver.h"
#include "news/forum.h"
#include "shell/events.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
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
  // The mail aliases are read here once mail addressing exists.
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
  connect_modules();
  term_console_setup();  // the local console and the status line
  term_install_notices();
}

// What standard input is, for the message of a call nobody can type in.
const char* input_kind() {
  struct stat st{};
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
    // The serial line is opened here once the line driver exists.
    line.local_only = false;
    line.ignore_carrier = false;
    run.connect_speed = o.speed;
    std::string banner = "[online " + std::to_string(o.speed);
    if (o.limited) banner += ", limit " + std::to_string(o.limit) + " minutes";
    screen_write(banner + "]\n");
    screen_flush();
    line.line_speed = o.speed;
  }
  if (o.limited) run.time_limit_override = o.limit;
  require_input();
  run_call(o.name);
}

int run_mode(const std::vector<std::string>& args, void (*local_mode)()) {
  if (args.empty()) {
    if (check_events()) return conf.cron;
    // The modem awaits a call here once the serial line exists; until then
    // the program serves a local call.
    require_input();
    run_call(std::nullopt);
  }
  const std::string& mode = args[0];
  if (strcasecmp(mode.c_str(), "local") == 0) {
    if (local_mode) local_mode();
    require_input();
    run_call(std::nullopt);
  }
  if (strcasecmp(mode.c_str(), "online") == 0) online(args);
  if (strcasecmp(mode.c_str(), "term") == 0) {
    // Terminal mode of the local console arrives with the serial line.
    return conf.exit;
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

int kobble_main(int argc, char** argv, void (*local_mode)()) {
  int code = 0;
  try {
    configure();
    check_environment();
    std::vector<std::string> args(argv + 1, argv + argc);
    code = run_mode(args, local_mode);
  } catch (const program_exit& e) {
    code = e.code;
  }
  fflush(stdout);
  term_console_restore();
  close_capture_and_logger();
  return code;
}
