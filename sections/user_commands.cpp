// The user commands' entry into the command table, and the small commands
// that stand alone: paging the sysop, poof, date and time, baud, term,
// memory and version.
#include "sections/user_commands.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/node_state.h"
#include "base/multitask.h"
#include "base/settings.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "sections/user_util.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"

using namespace user_cmd;

// Test seams of the user commands; the defaults are the real operations.
user_command_seams user_seam;

namespace user_cmd {

// A time of 0 is never today. Otherwise the day is decided by comparing the two texts from
// format_time mode 2, so two times are the same day exactly when that mode renders them alike.
bool is_today(int64_t t) { return t != 0 && format_time(2, t) == format_time(2, -1); }

void insufficient_privilege() { term_printf("\nInsufficient Privilege.\n"); }

void not_available(const char* what) { term_printf("%s is not available on this system yet.\n", what); }

}  // namespace user_cmd

namespace {

// The ASCII bell character, sent to the local screen once per beep when paging.
constexpr int bell = 7;

// clang-format off
// The words of the term command that are input modes rather than
// terminal names.
enum class term_action { case_normal, case_lower, case_wolverine, pager_on, pager_off };
// One word of the term command and the mode change it makes.
struct term_mode {
  const char* name;
  term_action action;
};
// These words are matched before any terminal name, without regard to case, so a terminal with one
// of these names cannot be chosen.
constexpr term_mode term_modes[] = {
    {"normal",    term_action::case_normal},
    {"lower",     term_action::case_lower},
    {"wolverine", term_action::case_wolverine},
    {"slow",      term_action::pager_on},
    {"fast",      term_action::pager_off},
};

// Indexed by local_screen.adapter; index 4 is also where out-of-range adapter values land.
constexpr const char* adapter_names[] = {"MONO", "CGA", "EGA", "VGA", "BIOS"};

constexpr const char* version_line = "Kobble v1.65 compiled 8.1.92";
// What this build has: keep these lines true as its parts land.
constexpr const char* version_notice[] = {
    "A bulletin board with Usenet news and UUCP mail built in.",
    "One call per run and line; any number of nodes share one system.",
    "Forums, mail, file areas and door programs for every caller.",
    "Type HELP at the prompt for the commands,",
    "and INFO for what this system has to offer.",
};
// clang-format on

void set_term_mode(term_action action) {
  switch (action) {
    // case_mode takes 0, 1 and 2 for normal, lower and wolverine.
    case term_action::case_normal: terminal.case_mode = 0; break;
    case term_action::case_lower: terminal.case_mode = 1; break;
    case term_action::case_wolverine: terminal.case_mode = 2; break;
    case term_action::pager_on:
    case term_action::pager_off:
      // The pager words only change the account flag: slow sets "Disable pager reading messages"
      // and fast clears it. With nobody logged in they change nothing.
      if (call.cur_user) setpwflag(*call.cur_user, "Disable pager reading messages", action == term_action::pager_on);
      break;
  }
}

}  // namespace

void chat_command(const command_line&) {
  // With no chat text to ask the question, the page goes out as if asked.
  bool yes = true;
  // When the chat text was shown, the typed answer decides; otherwise yes stays true.
  if (show_text("chat")) yes = split_line(typed_answer()).yes;
  // The page flag records the answer even when the sysop turns out to be unavailable.
  call.page_flag = yes;
  node_here("on-line", "paging the sysop");
  if (!sysop_available()) {
    show_text("excuse");
  } else if (yes && call.cur_user && call.level_class >= conf.chat_ok &&
             pwflag(*call.cur_user, "Chat/page sysop ok")) {
    // Each beep is flushed and followed by a pause of 25 hundredths so the beeps are heard apart.
    // A conf.beeps of zero or less gives no beep.
    for (int i = 0; i < conf.beeps; ++i) {
      screen_put(bell);
      screen_flush();
      pause_hundredths(25);
    }
  }
  // Redrawn on every path, after page_flag has been set.
  status_line();
}

void poof_command(const command_line&) {
  if (!call.cur_user) return;
  const pwrec& u = *call.cur_user;
  // A caller without the level or the flag gets no message at all.
  if (call.level_class < conf.poof_ok || !pwflag(u, "Permit POOF after first call")) return;
  // Only privilege 0 is held to the rule: such a caller must have a last login today; a last login
  // of 0 never counts as today.
  if (call.privilege == 0 && !is_today(u.pw_last_login)) {
    term_printf("Unable to POOF: This is your first call today.\n");
    return;
  }
  end_call("POOF");
}

void date_command(const command_line&) {
  std::string date = format_time(3, -1);
  if (!call.cur_user) {
    term_printf("\n%s\n", date.c_str());
    return;
  }
  // Whole minutes, truncated: 119 seconds on shows as 1 minute. The minutes left are time_left
  // less the minutes on.
  int on = static_cast<int>((now() - call.login_time) / 60);
  term_printf("\n%s, on for %d minutes, %d left\n", date.c_str(), on, call.time_left - on);
}

// Kept printable: the text goes into the callers log line, which is not
// written at all when it holds anything else.
void baud_command(const command_line& line) { call.connect_text = printable(line.rest).substr(0, 5); }

void term_command(const command_line& line) {
  std::string arg = line.word(1);
  for (const auto& m : term_modes) {
    if (same_nocase(arg, m.name)) {
      set_term_mode(m.action);
      return;
    }
  }
  // An empty word skips set_terminal and falls through to the menu, as does a name set_terminal
  // refuses.
  if (!arg.empty() && set_terminal(arg)) {
    // Only a logged-in caller keeps the choice in the account record.
    if (call.cur_user) put_pw_text(call.cur_user->pw_terminal, arg, 8);
    term_printf("\nTerminal set to %s\n", arg.c_str());
    return;
  }
  // Reached for an empty or unknown terminal name.
  show_menu("terminals");
}

std::string memory_report() {
  struct sysinfo si {};
  // Free memory in bytes is freeram times mem_unit: 1000 units of 4096 give 4096000. A failing
  // sysinfo reports 0.
  long free_memory = sysinfo(&si) == 0 ? static_cast<long>(si.freeram * si.mem_unit) : 0;
  // Clamped so the adapter_names lookup stays in bounds: an adapter of 9 is shown as "BIOS".
  int adapter = local_screen.adapter >= 0 && local_screen.adapter <= 4 ? local_screen.adapter : 4;
  char buf[512];
  snprintf(buf, sizeof buf,
           "\nMemory: %ld\n\n"
           "Display mode: %d\n"
           "Screen: %d by %d\n"
           "Active page: %d\n"
           "Video Adapter: %s\n\n",
           free_memory, adapter == adapter_mono ? 7 : 3, screen_cols(), screen_rows(), 0, adapter_names[adapter]);
  std::string text = buf;
  std::string sharing;
  if (multitasker.windows) sharing += "WINDOWS ";
  if (multitasker.desqview) sharing += "DESQVIEW ";
  if (file_sharing()) sharing += "DOS ";
  if (multitasker.novell) sharing += "NOVELL ";
  // Each detected sharing name is followed by a space; "NONE" when nothing was detected.
  text += "Sharing: " + (sharing.empty() ? std::string("NONE") : sharing) + "\n";
  return text;
}

void memory_command(const command_line&) {
  term_write(memory_report());
  if (multitasker.novell) {
    if (std::optional<std::string> id = network_login_name()) screen_write("Novell ID: " + *id + "\n\n");
  }
  // The data path is opened only to learn the lowest free descriptor number and is closed right
  // away. Any failed open is reported as running out of handles, whatever the cause.
  int fd = open(conf.paths.data.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    term_printf("Error - out of file handles\n");
    return;
  }
  term_printf("Next file descriptor: %d\n", fd);
  close(fd);
}

void version_command(const command_line&) {
  // The version line, then the five notice lines in three groups separated by blank lines.
  term_printf("\n%s\n\n%s\n%s\n\n%s\n\n%s\n%s\n", version_line, version_notice[0], version_notice[1],
              version_notice[2], version_notice[3], version_notice[4]);
}
