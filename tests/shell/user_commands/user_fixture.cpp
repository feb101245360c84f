/*
 * Builds a throwaway BBS tree in a fresh temporary directory for each test and runs user commands
 * against it through a fake caller. SetUp lays down the directories and the data, index and
 * password files, reads the static file through reload, then resets the global call state and puts
 * a live fake caller on the line with screen_ as the local console. Tests add accounts, log one
 * in, queue keys and call run, which dispatches one command line and returns the caller's new
 * output. TearDown undoes the global state and deletes the tree.
 */
#include "user_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "app/call.h"
#include "app/interpreter.h"
#include "base/log.h"
#include "base/multitask.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "programs/seams.h"
#include "sections/files/files.h"
#include "sections/user_commands.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "users/login.h"

void user_test::SetUp() {
  // Dates and times in the expected output are then the same on any host; tzset makes the C
  // library pick up the new TZ at once.
  setenv("TZ", "UTC", 1);
  tzset();
  char buf[4096];
  // Kept so TearDown can chdir back before the tree is removed; if getcwd fails, "/" is used
  // instead.
  cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
  char tmpl[] = "/tmp/kobble-user-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, which is why the template is a writable array and not a
  // string literal.
  root_ = mkdtemp(tmpl);
  for (const char* d : {"admin", "system", "text", "menus", "extern", "bin", "users", "vote"})
    mkdir(path(d).c_str(), 0755);
  write("system/data", "100\n7\nsomeone (Some One)\n");
  write("admin/index", std::string(162, '\0'));
  // The password file holds only its header record here; add_account adds the account records.
  uint8_t header[pwrec_size];
  encode_pw_header(header, false);
  write("admin/password", std::string(reinterpret_cast<char*>(header), pwrec_size));
  reload("");

  // The call state is global and outlives each test in the process, so every piece a command may
  // read is set back to its initial value here.
  reset_for_new_call();
  system_data = system_data_t{};
  system_data.message_counter = 7;
  terminal = terminal_state{};
  local_screen = local_screen_state{};
  input_line = typed_line{};
  user_seam = user_command_seams{};
  set_sysop_available(false);
  multitasker = multitask_flags{};
  set_file_sharing(false);
  exit_code = -1;
  // Live mode: keys a test types are visible as type-ahead at once.
  call_on_fake_line(fake_caller::live, screen_.file());
  caller_line.line_speed = 2400;
  set_notice_sink(notice_to_caller);       // error reports reach the caller
  term_hooks.vote_waiting = vote_waiting;  // as app/wiring.cpp connects them
  shell_seam.check_filename = check_filename;
}

void user_test::TearDown() {
  // A failure to return is reported, but the rest of TearDown still runs.
  if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << cwd_;
  hang_up_fake_line();
  reset_for_new_call();
  user_seam = user_command_seams{};
  set_sysop_available(false);
  clear_fake_time();
  std::filesystem::remove_all(root_);
}

void user_test::reload(const std::string& extra_static) {
  // The test's extra lines come after the defaults, so they are read after them.
  write("static",
        "kobble: " + root_ + "\nuser: " + root_ + "/users\nforums: local\nnode: testbox\n" +
            "cookie_ok: 1\nplan_ok: 1\npoof_ok: 1\njournal_ok: 1\nchat_ok: 1\nch_level: 0\nch_name: 0\nch_rank: 0\n" +
            extra_static);
  // Order matters: settings are derived from what was just read, and the clock offset from those
  // settings.
  read_static_file(path("static"));
  derive_settings();
  compute_clock_offset();
}

// Parent directories are made first and the file is truncated; binary mode keeps '\0' and '\r'
// bytes as given.
void user_test::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = path(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// A missing file yields an empty string.
std::string user_test::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool user_test::exists(const std::string& relative) const { return access(path(relative).c_str(), F_OK) == 0; }

// The identity falls back to the name, and snprintf cuts both to their field sizes; the int8_t
// cast keeps a negative access such as -1. adjust runs before the record number is assigned, so
// any pw_recno it sets is overwritten. The record is then allocated, indexed under its name and
// saved, each checked with a non-fatal EXPECT.
pwrec user_test::add_account(const std::string& name, int access, int privilege, const std::string& identity,
                             const std::function<void(pwrec&)>& adjust) {
  pwrec rec;
  snprintf(rec.pw_name, sizeof rec.pw_name, "%s", name.c_str());
  snprintf(rec.pw_identity, sizeof rec.pw_identity, "%s", (identity.empty() ? name : identity).c_str());
  rec.pw_access = static_cast<int8_t>(access);
  rec.pw_privilege = static_cast<uint8_t>(privilege);
  if (adjust) adjust(rec);
  int recno = newpw();
  rec.pw_recno = static_cast<int16_t>(recno);
  std::string key = name;
  EXPECT_GT(recno, 0);
  EXPECT_EQ(addpw(key, recno), 0);
  EXPECT_TRUE(savepw(rec));
  return rec;
}

pwrec& user_test::log_in(const std::string& name) {
  // Reads the stored record, so fields set by add_account or saved by an earlier command are what
  // the call starts with.
  call.cur_user = getpw(name);
  EXPECT_TRUE(call.cur_user) << name;
  setcall(*call.cur_user);
  call.login_time = now();
  call.time_left = 60;
  return *call.cur_user;
}

pwrec user_test::stored(const std::string& name) {
  pwrec_ptr r = getpw(name);
  EXPECT_TRUE(r) << name;
  // On a missing account the test has already failed; a default record is returned.
  return r ? *r : pwrec{};
}

void user_test::type(const std::string& keys) { caller.type(keys); }

void user_test::type_lines(std::initializer_list<std::string> lines) {
  for (const auto& l : lines) type(l + "\r");
}

// A call_end is handed to finish_call inside the inner try, so a program_exit raised by dispatch
// or by finish_call is caught by the outer try and its code kept. Either way the caller's output
// up to that point is returned.
std::string user_test::run(const std::string& line) {
  exit_code = -1;
  try {
    try {
      dispatch(line);
    } catch (const call_end& end) {
      finish_call(end);  // what run_call does with the end of a call
    }
  } catch (const program_exit& e) {
    exit_code = e.code;
  }
  return shown();
}

std::string user_test::shown() { return caller.seen(); }

std::string user_test::screen() { return screen_.text(); }
