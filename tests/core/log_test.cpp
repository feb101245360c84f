// Log lines, error reports and time formats.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "core_fixture.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/notice.h"

namespace {

std::string notices;
void collect(const std::string& text) { notices += text; }

// SetUp fixes TZ to UTC before loading settings and computing the clock offset, so the times below
// print in GMT; TearDown drops any fake time a test has set.
class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    sys.load();
    compute_clock_offset();
    notices.clear();
    set_notice_sink(collect);
    call = call_state{};
    caller_line = line_flags{};
  }
  void TearDown() override {
    set_notice_sink(nullptr);
    clear_fake_time();
    call = call_state{};
    caller_line = line_flags{};
  }
  temp_system sys;
};

// 1992-12-16 09:30:26 GMT, a Wednesday.
constexpr int64_t dec16 = 724498226;

// Form 3 is the full date with weekday and zone, 0 is date and time, 1 is time alone and 2 is date
// alone; time 0 prints placeholders instead of a date.
TEST_F(Logs, FormatTimeForms) {
  EXPECT_EQ(format_time(3, dec16), "Wed, 16 Dec 92 09:30:26 GMT");
  EXPECT_EQ(format_time(0, dec16), "16-Dec-92 09:30");
  EXPECT_EQ(format_time(1, dec16), "09:30");
  EXPECT_EQ(format_time(2, dec16), "16-Dec-92");
  EXPECT_EQ(format_time(2, dec16 - 15 * 86400), "01-Dec-92") << "a one-digit day gets its zero";
  EXPECT_EQ(format_time(3, 0), "???, 00 ??? 00 00:00:00 GMT");
  EXPECT_EQ(format_time(0, 0), "00-\?\?\?-00 00:00");
  EXPECT_EQ(format_time(2, 0), "00-\?\?\?-00");
  // A time after January 2038 survives the 32-bit disk form.
  int64_t y2040 = calendar_seconds(2040, 2, 29, 12, 0, 0);
  EXPECT_EQ(format_time(0, from_disk_time(to_disk_time(y2040))), "29-Feb-40 12:00");
  set_fake_time(dec16);
  EXPECT_EQ(format_time(1, -1), "09:30") << "time -1 is now";
}

TEST_F(Logs, SummerZoneName) {
  setenv("TZ", "Europe/London", 1);
  tzset();
  sys.load("timezone: GMT 0 BST\n");
  // substr(24) skips the weekday, date and time in front and keeps only the zone name, which
  // follows the platform's summer-time answer for that date.
  EXPECT_EQ(format_time(3, calendar_seconds(1992, 7, 1, 12, 0, 0)).substr(24), "BST");
  EXPECT_EQ(format_time(3, calendar_seconds(1992, 12, 1, 12, 0, 0)).substr(24), "GMT");
}

// Local dates become system time by one rule: as GMT, plus the "timezone"
// hours, less an hour in summer time (the platform's rule for the date when
// the caller does not say).
TEST_F(Logs, LocalDatesToSystemTime) {
  setenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0", 1);
  tzset();
  sys.load("timezone: EST -5 EDT\n");
  struct {
    int month, isdst;
    int64_t less;
  } cases[] = {{7, -1, 3600}, {12, -1, 0}, {7, 0, 0}, {12, 1, 3600}};
  for (const auto& c : cases) {
    struct tm local {};
    local.tm_year = 92;
    local.tm_mon = c.month - 1;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_min = 30;
    local.tm_isdst = c.isdst;
    EXPECT_EQ(local_to_system(local), calendar_seconds(1992, c.month, 1, 12, 30, 0) - 5 * 3600 - c.less)
        << "month " << c.month << ", isdst " << c.isdst;
  }
}

TEST_F(Logs, TwelveHourClock) {
  const struct {
    int clock;
    const char* in;
    const char* out;
  } cases[] = {
      {12, "00:05", "12:05a"}, {12, "13:40", " 1:40p"}, {12, "12:00", "12:00p"}, {12, "09:59", " 9:59a"},
      {12, "23:01", "11:01p"}, {24, "00:05", "00:05"},  {24, "13:40", "13:40"},
  };
  // Hours 0 and 12 both print as 12 (a and p), hours below 10 are padded with a space, and a
  // 24-hour clock returns the time unchanged.
  for (const auto& c : cases) {
    conf.clock = c.clock;
    EXPECT_EQ(to_12_hour(c.in), c.out) << c.clock << " " << c.in;
  }
}

TEST_F(Logs, ErrorReports) {
  // A code that has a text prints that text, one without prints "Error n", and a null detail
  // prints "--".
  EXPECT_EQ(error_report_text("cron", 2, dos_error_text(2), "dirs"), "cron: No such file or directory, dirs");
  EXPECT_EQ(error_report_text("cron", 40, dos_error_text(40), "dirs"), "cron: Error 40, dirs");
  EXPECT_EQ(error_report_text("cron", 14, dos_error_text(14), nullptr), "cron: Error 14, --");

  const struct {
    int err;
    const char* text;
  } errnos[] = {{ENOENT, "No such file or directory"}, {EACCES, "Permission denied"}, {EEXIST, "File already exists"},
                {ENOTDIR, "Path not found"},           {EXDEV, "Cross-device link"},  {ELOOP, nullptr}};
  // Errno values without a known text, such as ELOOP here, give null; report_error then shows the
  // number instead of a text.
  for (const auto& e : errnos) {
    int number = 0;
    const char* text = error_text_for_errno(e.err, &number);
    if (e.text)
      EXPECT_STREQ(text, e.text) << e.err;
    else
      EXPECT_EQ(text, nullptr);
  }

  errno = ENOENT;
  report_error("read text", "/x/y");
  EXPECT_EQ(notices, "\nread text: No such file or directory, /x/y\n");
  errno = ELOOP;
  notices.clear();
  report_error("append", nullptr);
  EXPECT_EQ(notices, "\nappend: Error 40, --\n");
  notices.clear();
  // Each notice starts on a fresh line, and without a detail no comma follows.
  report_disk_full("append", nullptr);
  report_disk_full("append", "mailbox");
  EXPECT_EQ(notices, "\nappend: Disk Full\n\nappend: Disk Full, mailbox\n");

  // Reports are also appended to admin/errors, each one after a "| " separator.
  std::string errors = sys.read("admin/errors");
  EXPECT_NE(errors.find("| read text: No such file or directory, /x/y\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("| append: Disk Full, mailbox\n"), std::string::npos) << errors;
}

TEST_F(Logs, CommonLineNamesTheLineOrTheUser) {
  set_fake_time(dec16);
  log_event("console %s", "event");
  caller_line.local_only = false;
  conf.device = 2;
  log_event("serial");
  caller_line.local_only = true;
  call.cur_user = std::make_unique<pwrec>();
  snprintf(call.cur_user->pw_name, sizeof call.cur_user->pw_name, "%s", "abcdefghijk");
  log_event("%s", std::string(150, 'z').c_str());
  // The field after the time is ten wide: the line name in angle brackets when there is no user,
  // otherwise the user name cut to ten characters. The text is cut to 99 characters.
  EXPECT_EQ(sys.read("admin/events"),
            "16-Dec-92 09:30 < con >    | console event\n"
            "16-Dec-92 09:30 < com2 >   | serial\n"
            "16-Dec-92 09:30 abcdefghij | " +
                std::string(99, 'z') + "\n");
}

// The admin directory is pointed at a missing path after the logger opens, so the events log
// cannot be written, yet the logger file still gets the line.
TEST_F(Logs, LoggerFileGetsACopyEvenWhenTheLogCannotOpen) {
  sys.load("logger: " + sys.root + "/printer\n");
  open_capture_and_logger();
  conf.paths.admin = sys.root + "/missing-dir";
  log_event("copied");
  close_capture_and_logger();
  EXPECT_NE(sys.read("printer").find("| copied\n"), std::string::npos);
}

TEST_F(Logs, CaptureFileSelection) {
  const struct {
    const char* echo;
    const char* file;  // relative to the root, or nullptr for no capture
  } cases[] = {
      {"com1:cap1 con:cap2", "cap2"}, {"com1:cap1", nullptr},
      {"CON:cap3", "cap3"},           {"c:cap4", "c:cap4"},  // a colon in the second place is a drive letter
      {"plain com1:cap1", "plain"},
  };
  // Relative names open in the current directory: the system directory here.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(sys.root.c_str()), 0);
  // A capture file is expected only for an entry naming con in any case, or an entry with no
  // device ("c:cap4" counts as a drive letter); that file must then exist in the system directory.
  for (const auto& c : cases) {
    sys.load(std::string("echo: ") + c.echo + "\n");
    open_capture_and_logger();
    EXPECT_EQ(capture_file != nullptr, c.file != nullptr) << c.echo;
    close_capture_and_logger();
    if (c.file) {
      EXPECT_EQ(access(c.file, F_OK), 0) << c.echo;
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Logs, CallersLine) {
  callers_entry e{42, "2400b", "fredericks", "Fred Ericks <5>", "12:05a", " 1:40p", "WED", 17, "BYE"};
  // The number is padded to five digits and the login name is cut to eight characters; a longer
  // connect text widens its column, and the reason is cut to four.
  EXPECT_EQ(callers_line(e), "00042 2400b frederic Fred Ericks <5>            12:05a   1:40p   WED  17  BYE");
  e.connect_text = "38.4kb";
  e.reason = "POOFED";
  EXPECT_EQ(callers_line(e), "00042 38.4kb frederic Fred Ericks <5>            12:05a   1:40p   WED  17  POOF");
  e.login_name =
      "fr\x01"
      "ed";
  EXPECT_EQ(callers_line(e), "") << "a control character keeps the line out of the log";
  e.login_name =
      "fr\xe9"
      "d";
  EXPECT_EQ(callers_line(e), "");
}

}  // namespace
