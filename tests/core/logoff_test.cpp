// The bookkeeping of a finished call: the account update, the callers log
// line and the removal of an empty home directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "core_fixture.h"
#include "platform/clock.h"
#include "platform/notice.h"

namespace {

// Notice sink that throws every notice away, so the log-off tests run without output.
void silent(const std::string&) {}

class LogOff : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ is fixed to UTC and tzset is called before the clock offset is computed, so local-time
    // conversions match the UTC times given to calendar_seconds and the clock times expected in
    // the callers line.
    setenv("TZ", "UTC", 1);
    tzset();
    sys.load();
    compute_clock_offset();
    read_system_data();
    set_notice_sink(silent);
    // The global call, run and line state is reset before each test so nothing from an earlier
    // test, such as a logged-in user, reaches log_off.
    call = call_state{};
    this_run = run_state{};
    caller_line = line_flags{};
  }
  void TearDown() override {
    // The sink and fake clock are put back and the globals cleared again, so later suites do not
    // inherit this suite's state.
    set_notice_sink(nullptr);
    clear_fake_time();
    call = call_state{};
    this_run = run_state{};
  }

  // Create the account and log it in as the current user.
  void log_in(const char* name, const char* identity, int access) {
    // The record starts zeroed, so every count the tests check (calls, minutes) begins at 0 unless
    // a test sets it; snprintf cuts names that are too long for the fields.
    pwrec rec{};
    snprintf(rec.pw_name, sizeof rec.pw_name, "%s", name);
    snprintf(rec.pw_identity, sizeof rec.pw_identity, "%s", identity);
    rec.pw_access = static_cast<int8_t>(access);
    rec.pw_recno = static_cast<int16_t>(newpw());
    std::string key = name;
    // The name is indexed to its record number before the record is saved; getpw then reads back
    // the stored account, so cur_user is what log_off will update.
    ASSERT_EQ(addpw(key, rec.pw_recno), 0);
    ASSERT_TRUE(savepw(rec));
    call.cur_user = getpw(name);
    ASSERT_TRUE(call.cur_user);
  }

  temp_system sys;
};

TEST_F(LogOff, CallOverMidnightCountsMinutesSinceMidnight) {
  int64_t before = calendar_seconds(2026, 12, 16, 23, 50, 0);
  set_fake_time(before);
  log_in("fred", "Fred Flint", 5);
  // The last login is an hour earlier, at 22:50 on the 16th, which makes the log-off on the 17th
  // fall on a new day.
  call.cur_user->pw_last_login = static_cast<uint32_t>(before - 3600);
  call.cur_user->pw_calls_today = 4;
  call.login_time = before;
  call.login_time_text = "23:50";
  call.minutes_earlier = 30;
  call.cmd_count = 12;
  system_data.caller_number = 77;
  set_fake_time(calendar_seconds(2026, 12, 17, 0, 20, 0));  // a Thursday

  // The call ran 23:50 to 00:20, thirty minutes, but only the 20 minutes after midnight are
  // counted for today, and minutes_earlier from the previous day is dropped.
  log_off("BYE");
  EXPECT_FALSE(call.cur_user);
  pwrec_ptr saved = getpw("fred");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pw_minutes_today, 20);
  EXPECT_EQ(saved->pw_calls_today, 1) << "the last login was yesterday";
  EXPECT_EQ(saved->pw_calls, 1);
  EXPECT_EQ(saved->pw_last_msg, 7);
  EXPECT_EQ(saved->pw_last_login, calendar_seconds(2026, 12, 17, 0, 20, 0));
  EXPECT_EQ(system_data.last_caller, "fred (Fred Flint)");
  // The line reads: caller number 77 zero-padded to five digits, five blanks for a zero connect
  // speed, name, identity with the access level in angle brackets, login and logoff times on a
  // 12-hour clock, the day of the log-off, the command count 12 and the reason.
  EXPECT_EQ(sys.read("admin/callers"),
            "00077       fred     Fred Flint <5>             11:50p  12:20a   THU  12  BYE\n");
}

TEST_F(LogOff, SameDayAddsToMinutesUsedEarlier) {
  int64_t t = calendar_seconds(2026, 12, 17, 13, 0, 0);
  set_fake_time(t);
  log_in("wilma", "Wilma", -1);
  call.cur_user->pw_last_login = static_cast<uint32_t>(t - 600);
  call.cur_user->pw_calls_today = 2;
  call.login_time = t;
  call.minutes_earlier = 15;
  call.posts = 1;
  this_run.connect_speed = 38400;
  // The call lasts 10 minutes 59 seconds; only whole minutes count, so 10 is added to the 15 used
  // earlier, giving 25.
  set_fake_time(t + 10 * 60 + 59);
  log_off("IN");
  pwrec_ptr saved = getpw("wilma");
  EXPECT_EQ(saved->pw_minutes_today, 25);
  // The last login was ten minutes before, on the same day, so the day's count goes from 2 to 3
  // rather than restarting at 1.
  EXPECT_EQ(saved->pw_calls_today, 3);
  EXPECT_EQ(sys.read("admin/callers"),
            "00100 38.4kb wilma    Wilma                       1:00p   1:10p   THU   0  IN\n")
      << "a negative access level shows the identity alone";
}

TEST_F(LogOff, ConnectTextForms) {
  const struct {
    long speed;
    const char* text;
  } cases[] = {{0, "     "}, {2400, "2400b"}, {9600, "9600b"}, {14400, "14.4kb"}, {38400, "38.4kb"}};
  // Each speed logs in its own user, named for the speed, because log_off clears the current user.
  for (const auto& c : cases) {
    // GCC 12 wrongly warns of overlapping copies in std::string here; silenced
    // for this statement only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    log_in(("u" + std::to_string(c.speed)).c_str(), "U", 1);
#pragma GCC diagnostic pop
    this_run.connect_speed = c.speed;
    // Cleared so the connect text is made from this case's speed rather than left over from the
    // previous case.
    call.connect_text.clear();
    log_off("BYE");
    std::string log = sys.read("admin/callers");
    // Searching back from the second-to-last character skips the final newline and finds the one
    // ending the previous line; one past it starts the last line.
    std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    // With a single line in the log, the whole log is that line.
    if (log.find('\n') == log.size() - 1) last = log;
    // The connect text starts at column 6, after the five-digit caller number and one blank.
    EXPECT_EQ(last.substr(6, strlen(c.text)), c.text) << c.speed;
  }
}

TEST_F(LogOff, PoofLeavesNoCallersLine) {
  log_in("ghost", "Casper", 3);
  log_off("poof");
  // The reason "poof" writes no callers line but still records an event line ending in that
  // reason.
  EXPECT_EQ(sys.read("admin/callers"), "");
  EXPECT_NE(sys.read("admin/events").find("| poof\n"), std::string::npos);
}

TEST_F(LogOff, EmptyHomeDirectoryIsRemoved) {
  struct stat st {};
  std::string barney = sys.root + "/users/barney";
  mkdir(barney.c_str(), 0755);
  log_in("barney", "Barney", 1);
  log_off("BYE");
  // stat fails once the directory is gone, so a nonzero result means log_off removed the empty
  // home.
  EXPECT_NE(stat(barney.c_str(), &st), 0) << "an empty home goes away";
  std::string betty = sys.root + "/users/betty";
  mkdir(betty.c_str(), 0755);
  std::ofstream(betty + "/plan") << "hello";
  log_in("betty", "Betty", 1);
  log_off("BYE");
  EXPECT_EQ(stat(betty.c_str(), &st), 0) << "a home with a file stays";
}

TEST_F(LogOff, CallersLogThatCannotBeOpenedIsSkipped) {
  // A directory is made where the callers log should be, so opening it as a file fails.
  ASSERT_EQ(mkdir((sys.root + "/admin/callers").c_str(), 0755), 0);
  log_in("fred", "Fred Flint", 5);
  log_off("BYE");
  EXPECT_FALSE(call.cur_user);
  pwrec_ptr saved = getpw("fred");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pw_calls, 1) << "the account is updated all the same";
  EXPECT_EQ(sys.read("admin/errors"), "") << "skipped silently";
}

TEST_F(LogOff, NothingWithoutAUser) {
  log_off("BYE");
  // With no current user log_off has no account to record and writes no callers line.
  EXPECT_EQ(sys.read("admin/callers"), "");
}

}  // namespace
