// The values a login derives from the account, the time check, the name
// rules of signup and the refuse file.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/notice.h"
#include "term/term_io.h"
#include "users/login.h"
#include "users_fixture.h"

namespace {

// What the caller was shown: the capture file records every character.
struct captured_output {
  char* buf = nullptr;
  size_t len = 0;
  // Stopping first closes any earlier stream and frees its buffer, so start can run again for each
  // case, as NameRules does.
  void start() {
    stop();
    capture_file = open_memstream(&buf, &len);
  }
  // The flush makes buf and len hold everything written so far; carriage returns are dropped so
  // expectations can use plain "\n".
  std::string text() {
    if (capture_file) fflush(capture_file);
    std::string s = buf ? std::string(buf, len) : "";
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }
  // The stream is closed before its buffer is freed, and buf and len are zeroed so text() after
  // stop gives "".
  void stop() {
    if (capture_file) fclose(capture_file);
    capture_file = nullptr;
    free(buf);
    buf = nullptr;
    len = 0;
  }
};
// Shared by every test in the file; SetUp restarts the capture and TearDown ends it.
captured_output output;
std::string shown;

class Login : public Users {
 protected:
  // Each case starts from a blank call and line, with a system directory for the refuse file; the
  // node name "junction" is what the time warning prints.
  void SetUp() override {
    Users::SetUp();
    conf.paths.system = root + "/system";
    std::filesystem::create_directories(conf.paths.system);
    conf.node = "junction";
    output.start();
    call = call_state{};
    caller_line = line_flags{};
  }
  // Clearing the fake time keeps later tests on the real clock.
  void TearDown() override {
    output.stop();
    clear_fake_time();
    call = call_state{};
    caller_line = line_flags{};
    Users::TearDown();
  }
};

TEST_F(Login, LevelClassClamps) {
  // Each pair is input and class: -5 gives 0 and 127 gives 9, so the class stays within 0..9.
  const int cases[][2] = {{-5, 0}, {0, 0}, {4, 4}, {9, 9}, {10, 9}, {127, 9}};
  for (const auto& c : cases) EXPECT_EQ(level_class_of(c[0]), c[1]) << c[0];
}

TEST_F(Login, SetcallDerivesTheCallValues) {
  pwrec rec{};
  rec.pw_access = 12;
  rec.pw_privilege = 9;
  rec.pw_page_length = 5;
  // Access 12 clamps to class 9, and privilege 9 turns sysop mode on.
  setcall(rec);
  EXPECT_EQ(call.level_class, 9);
  EXPECT_TRUE(call.sysop_mode);
  EXPECT_EQ(call.protocol, 'X') << "protocol 0 means X";
  EXPECT_EQ(terminal.page_length, 21) << "a page length outside 10..100 gives 21";
  rec.pw_privilege = 7;
  rec.pw_protocol = 'Z';
  rec.pw_page_length = 40;
  setcall(rec);
  EXPECT_FALSE(call.sysop_mode);
  EXPECT_EQ(call.privilege, 7);
  EXPECT_EQ(call.protocol, 'Z');
  EXPECT_EQ(terminal.page_length, 40);
}

TEST_F(Login, TimeCheckOnARemoteLine) {
  // Ten minutes granted at login: 4 minutes on leaves 6 and no warning, 5 on leaves 5 and a
  // warning, and at 10 the call ends with conf.exit.
  int64_t t = 1'800'000'000;
  set_fake_time(t);
  call.cur_user = std::make_unique<pwrec>();
  call.login_time = t;
  call.time_left = 10;
  caller_line.local_only = false;

  set_fake_time(t + 4 * 60);
  timecheck();
  EXPECT_EQ(output.text(), "") << "six minutes left: no warning";
  set_fake_time(t + 5 * 60);
  timecheck();
  EXPECT_EQ(timeleft(), 5);
  shown = output.text();
  EXPECT_NE(shown.find("junction: only 5 minute(s) left - logout please\n\n"), std::string::npos) << shown;

  set_fake_time(t + 10 * 60);
  EXPECT_EQ(exit_code_of([] { timecheck(); }), conf.exit);

  // Without "Enforce time limits", in sysop mode or on the console nothing happens.
  call.cur_user = std::make_unique<pwrec>();
  // The clock still stands at 10 minutes, so each -1 here shows one exemption alone keeping the
  // call open.
  setpwflag(*call.cur_user, "Enforce time limits", false);
  EXPECT_EQ(exit_code_of([] { timecheck(); }), -1);
  setpwflag(*call.cur_user, "Enforce time limits", true);
  call.sysop_mode = true;
  EXPECT_EQ(exit_code_of([] { timecheck(); }), -1);
  call.sysop_mode = false;
  caller_line.local_only = true;
  EXPECT_EQ(exit_code_of([] { timecheck(); }), -1);
  call.cur_user.reset();
}

TEST_F(Login, NameRules) {
  add_account("taken");
  std::ofstream(conf.paths.system + "/refuse") << "\nroot\n";
  conf.new_words = {"new", "signup"};
  const struct {
    const char* name;
    bool ok;
    const char* message;
  } cases[] = {
      {"9lives", false, "\n( First character must be a-z. )\n"},
      {"bad.name", false, "\n( Illegal character: \".\" )\n"},
      {"Taken", false, "\n( That name is already in use. )\n"},
      {"SIGNUP", false, "\n( That name is already in use. )\n"},
      {"orphan", false, "\n( That name is already in use. )\n"},
      {"login", false, "\n( That name is already in use. )\n"},
      {"freshname", true, ""},
      {"ok_name-2", true, ""},
      {"abcdefgh.x", true, ""},  // cut to 8 before the checks
  };
  for (const auto& c : cases) {
    // Restarting per case lets each message be compared by itself.
    output.start();
    EXPECT_EQ(checkname(c.name), c.ok) << c.name;
    EXPECT_EQ(output.text(), c.message) << c.name;
  }
  // "rootbeer" contains the refuse line "root", so the name is refused by substring and the call
  // ends.
  EXPECT_EQ(exit_code_of([] { checkname("rootbeer"); }), conf.exit) << "a refused name drops the line";
  EXPECT_NE(events().find("| Entry Refused - rootbeer\n"), std::string::npos);
}

TEST_F(Login, RefuseFileMatchesSubstringsInAnyCase) {
  EXPECT_FALSE(refused("anyone")) << "no refuse file, nothing refused";
  std::ofstream(conf.paths.system + "/refuse") << "Sysop\n\nbad guy\n";
  EXPECT_TRUE(refused("the SYSOP himself"));
  EXPECT_TRUE(refused("A Bad Guy"));
  // The empty second line of the file would match every name if it counted.
  EXPECT_FALSE(refused("good guy")) << "an empty line refuses nothing";
}

}  // namespace
