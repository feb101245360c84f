// The schedule, the stamp and the batch file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "sections/events.h"
#include "shell_fixture.h"

namespace {

// Monday 15 January 2024 (UTC, the fixture's zone).
int64_t at(int day, int hour, int minute, int second = 0) {
  return calendar_seconds(2024, 1, day, hour, minute, second);
}

class Events : public ::testing::Test {
 protected:
  shell_system sys;
  void TearDown() override { clear_fake_time(); }

  void set_stamp(int64_t t) {
    sys.write("system/stamp", "");
    utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
    utime(sys.path("system/stamp").c_str(), &times);
  }
  // Look at the schedule at time t; the batch file's text when events were
  // due, "-" when none were.
  std::string look(int64_t t) {
    unlink(sys.path("bin/cron.bat").c_str());
    set_fake_time(t);
    bool due = check_events();
    EXPECT_EQ(due, sys.exists("bin/cron.bat"));
    return due ? sys.read("bin/cron.bat") : "-";
  }
  void use(const std::string& schedule) {
    sys.write("system/schedule", schedule);
    prepare_schedule();
  }
};

TEST(ScheduleLine, FieldsAndCommand) {
  schedule_line l;
  ASSERT_TRUE(parse_schedule_line("30 2 * * *  sh nightly, then more", l));
  EXPECT_EQ(l.field[0], 30);
  EXPECT_EQ(l.field[1], 2);
  EXPECT_TRUE(l.any[2] && l.any[3] && l.any[4]);
  EXPECT_EQ(l.command, "sh nightly, then more");
  ASSERT_TRUE(parse_schedule_line("0,*,\t1 , 11,6,uucico -r1 -sfoo", l));
  EXPECT_EQ(l.field[2], 1);
  EXPECT_EQ(l.field[3], 11);
  EXPECT_EQ(l.field[4], 6);
  EXPECT_EQ(l.command, "uucico -r1 -sfoo");
  for (const char* bad :
       {"", "# 0 * * * * x", "0 * * * *", "0 * * * * ", "0 * * *", "x * * * * cmd", "-1 * * * * cmd"})
    EXPECT_FALSE(parse_schedule_line(bad, l)) << bad;
  // Each field within its range; an hour of 999999 names no time at all.
  for (const char* out : {"60 * * * * x", "0 999999 * * * x", "0 24 * * * x", "0 0 0 * * x", "0 0 32 * * x",
                          "0 0 * 12 * x", "0 0 * * 7 x"})
    EXPECT_FALSE(parse_schedule_line(out, l)) << out;
  EXPECT_TRUE(parse_schedule_line("59 23 31 11 6 x", l));
}

TEST_F(Events, NamesFollowTheChannelOrTheDevice) {
  // No node schedule: the plain names.
  schedule_files f = choose_schedule_files();
  EXPECT_EQ(f.schedule, sys.path("system/schedule"));
  EXPECT_EQ(f.stamp, sys.path("system/stamp"));
  EXPECT_EQ(f.batch, sys.path("bin/cron.bat"));
  sys.write("system/schedule.1", "");
  f = choose_schedule_files();
  EXPECT_EQ(f.schedule, sys.path("system/schedule.1"));
  EXPECT_EQ(f.stamp, sys.path("system/stamp.1"));
  EXPECT_EQ(f.batch, sys.path("bin/cron1.bat"));
  conf.channel = "node7";
  sys.write("system/schedule.nod", "");
  f = choose_schedule_files();
  EXPECT_EQ(f.schedule, sys.path("system/schedule.nod"));
  EXPECT_EQ(f.stamp, sys.path("system/stamp.nod"));
  EXPECT_EQ(f.batch, sys.path("bin/cronnod.bat"));
}

TEST_F(Events, WithoutAScheduleNothingHappens) {
  prepare_schedule();
  EXPECT_FALSE(schedule_present);
  set_fake_time(at(15, 3, 0));
  EXPECT_FALSE(check_events());
  EXPECT_FALSE(sys.exists("system/stamp"));
}

TEST_F(Events, DueRule) {
  struct due_case {
    const char* line;
    int64_t stamp;  // 0: no stamp file
    int64_t now;
    bool due;
  } cases[] = {
      // 02:30 every day fires at the first look after 02:30, once.
      {"30 2 * * * nightly", at(15, 2, 29), at(15, 2, 30, 5), true},
      {"30 2 * * * nightly", at(15, 2, 30), at(15, 2, 31), false},
      // A long call over 02:00..03:00: still fired at the next look.
      {"30 2 * * * nightly", at(15, 1, 59), at(15, 3, 5), true},
      // Its time fell on an earlier day: not fired today.
      {"30 2 * * * nightly", at(14, 2, 0), at(15, 1, 0), false},
      // On the hour, Mondays only (the 15th is a Monday, the 16th not).
      {"0 * * * 1 hourly", at(15, 9, 59), at(15, 10, 1), true},
      {"0 * * * 1 hourly", at(15, 10, 1), at(15, 10, 30), false},
      {"0 * * * 1 hourly", at(16, 9, 59), at(16, 10, 1), false},
      // Five stars: every look.
      {"* * * * * always", at(15, 10, 0), at(15, 10, 1), true},
      // No stamp: whatever has passed today fires.
      {"30 2 * * * nightly", 0, at(15, 23, 0), true},
      {"30 23 * * * late", 0, at(15, 23, 0), false},
      // Day and month fields (month 0 is January).
      {"0 12 15 0 * new-year", at(15, 11, 0), at(15, 12, 0), true},
      {"0 12 15 1 * february", at(15, 11, 0), at(15, 12, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " now " + format_time(0, c.now));
    unlink(sys.path("system/stamp").c_str());
    if (c.stamp) set_stamp(c.stamp);
    use(std::string(c.line) + "\n");
    std::string batch = look(c.now);
    EXPECT_EQ(batch != "-", c.due);
    // Looked at: the stamp is now.
    struct stat st;
    ASSERT_EQ(stat(sys.path("system/stamp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.now);
  }
}

TEST_F(Events, TwoDueEventsMakeTwoLinesAndOneEnd) {
  use("# nightly work\n"
      "30 2 * * * sh clean-up\n"
      "\n"
      "45 2 * * * uucico -r1 -sneighbour\n"
      "0 4 * * * not yet\n");
  set_stamp(at(15, 2, 0));
  EXPECT_EQ(look(at(15, 3, 0)), "sh clean-up\nuucico -r1 -sneighbour\n");
  std::string cron = sys.read("admin/cron");
  EXPECT_LT(cron.find("| sh clean-up"), cron.find("| uucico -r1 -sneighbour"));
  // Looked at less than a minute ago: nothing, and the stamp stays.
  EXPECT_EQ(look(at(15, 3, 0, 59)), "-");
  EXPECT_EQ(look(at(15, 3, 1)), "-");
}

TEST_F(Events, ABatchFileThatCannotBeWrittenLeavesTheEventsDue) {
  use("30 2 * * * nightly\n");
  set_stamp(at(15, 2, 0));
  rmdir(sys.path("bin").c_str());
  set_fake_time(at(15, 3, 0));
  EXPECT_FALSE(check_events());
  EXPECT_NE(sys.read("admin/errors").find("cron: No such file or directory, " + sys.path("bin/cron.bat")),
            std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(sys.path("system/stamp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, at(15, 2, 0));
  mkdir(sys.path("bin").c_str(), 0755);
  EXPECT_EQ(look(at(15, 3, 5)), "nightly\n");
}

TEST_F(Events, AStampThatCannotBeWrittenKeepsTheProgramRunning) {
  use("30 2 * * * nightly\n");
  // A directory where the stamp should be: it can be neither removed nor
  // created as a file.
  mkdir(sys.path("system/stamp").c_str(), 0755);
  utimbuf old{static_cast<time_t>(at(15, 2, 0)), static_cast<time_t>(at(15, 2, 0))};
  utime(sys.path("system/stamp").c_str(), &old);
  set_fake_time(at(15, 3, 0));
  EXPECT_FALSE(check_events());
  EXPECT_EQ(sys.read("bin/cron.bat"), "nightly\n");
  EXPECT_NE(sys.read("admin/errors").find("cron: "), std::string::npos);
}

TEST_F(Events, MalformedLinesAreNotedAndLeftOut) {
  use("30 2 * * * nightly\nthirty 2 * * * broken\n0 3 * *\n");
  EXPECT_EQ(schedule.size(), 1u);
  std::string events = sys.read("admin/events");
  EXPECT_NE(events.find("cron: line 2 of " + sys.path("system/schedule")), std::string::npos);
  EXPECT_NE(events.find("cron: line 3 of "), std::string::npos);
}

}  // namespace
