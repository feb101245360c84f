// The log commands: list, events and show with the viewable-log table.
#include "app/call.h"
#include "sections/user_commands.h"
#include "user_fixture.h"

namespace {

class UserLogs : public user_test {
 protected:
  void SetUp() override {
    user_test::SetUp();
    add_account("fred", 5, 5);
    add_account("staff", 6, 6);
    add_account("root", 9, 9);
  }
  // Log in without the paging question (form feeds in logs ask it).
  void log_in_quiet(const std::string& name) { log_in(name).pw_flags[4] |= 1; }
  // For example numbered("call ", 3, "|") gives "call 1|call 2|call 3|".
  static std::string numbered(const char* prefix, int n, const char* end = "\n") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + end;
    return s;
  }
};

// Privilege 9 still gets no output for these two files, whatever the case of the name and with or
// without a count.
TEST_F(UserLogs, ThePasswordFileAndIndexAreNeverShown) {
  log_in_quiet("root");
  write("admin/password", "secret record");
  write("admin/index", "secret index");
  for (const char* line : {"show password", "show PASSWORD", "show 5 password", "show index"})
    EXPECT_EQ(run(line), "") << line;
}

// Each article starts with a form feed and has one body line.
TEST_F(UserLogs, FormFeedLogsCountArticles) {
  std::string news;
  for (int i = 1; i <= 8; ++i) news += "\fArticle " + std::to_string(i) + "\nbody\n";
  write("admin/news", news);
  log_in_quiet("staff");
  // 5 - 1 = 4 form feeds back: the last five articles.
  std::string out = run("show 5 news");
  EXPECT_EQ(out.find("Article 3"), std::string::npos) << out;
  for (int i = 4; i <= 8; ++i) EXPECT_NE(out.find("Article " + std::to_string(i)), std::string::npos) << i;
  // Alone: the last article.
  out = run("show news");
  EXPECT_EQ(out.find("Article 7"), std::string::npos) << out;
  EXPECT_NE(out.find("Article 8\nbody\n"), std::string::npos) << out;
}

// uucico and answers end their records with "|", xfer with newlines; the table below shows how
// each log turns the count into records.
TEST_F(UserLogs, SeparatorsAndCountsByLog) {
  write("admin/uucico", numbered("call ", 6, "|"));
  write("admin/answers", numbered("answer ", 6, "|"));
  write("admin/xfer", numbered("xfer ", 30));
  log_in_quiet("staff");
  struct {
    const char* line;
    const char* first_shown;
    const char* not_shown;
  } cases[] = {
      {"show 3 uucico", "call 5", "call 4"},       // "|" with the adjustment: 2 back
      {"show 3 answers", "answer 4", "answer 3"},  // no adjustment: 3 back
      {"show answers", "\n", "answer"},            // default 0: after the last "|", nothing left
      {"show 3 xfer", "xfer 28", "xfer 27"},       // not in the table: lines, count unchanged
      {"show xfer", "xfer 11", "xfer 10\n"},       // no count: 20 lines
      {"show XFER", "xfer 11", "xfer 10\n"},       // the name in any case
  };
  // Each case checks one record that must be shown and an earlier one that must not.
  for (const auto& c : cases) {
    std::string out = run(c.line);
    EXPECT_NE(out.find(c.first_shown), std::string::npos) << c.line << ": " << out;
    EXPECT_EQ(out.find(c.not_shown), std::string::npos) << c.line << ": " << out;
  }
}

// A name with a path or a dot gets the same answer as a missing or empty log.
TEST_F(UserLogs, MissingAndIllegalNames) {
  write("admin/empty", "");
  write("secret", "outside the admin directory\n");
  log_in_quiet("staff");
  EXPECT_EQ(run("show nolog"), "Log file \"nolog\" does not exist or is empty\n");
  EXPECT_EQ(run("show empty"), "Log file \"empty\" does not exist or is empty\n");
  EXPECT_EQ(run("show ../secret"), "Log file \"../secret\" does not exist or is empty\n");
  EXPECT_EQ(run("show a.b"), "Log file \"a.b\" does not exist or is empty\n");
  EXPECT_EQ(run("show"), "\nshow: No log specified.\n");
}

// fred has privilege 5 and staff 6, so the refusal falls exactly at 6 for both commands.
TEST_F(UserLogs, ShowAndEventsNeedPrivilege6) {
  write("admin/events", "an event\n");
  log_in_quiet("fred");
  EXPECT_EQ(run("show events"), "\nInsufficient Privilege.\n");
  EXPECT_EQ(run("events"), "\nInsufficient Privilege.\n");
  log_in_quiet("staff");
  EXPECT_EQ(run("events"), "\nan event\n");
}

// The stored line holds the sysop's name padded to a fixed width, then " | " and the text after
// "add".
TEST_F(UserLogs, TheSysopAddsToTheEventsLog) {
  log_in_quiet("root");
  run("events add the disk was replaced");
  EXPECT_NE(read("admin/events").find("root       | the disk was replaced\n"), std::string::npos)
      << read("admin/events");

  log_in_quiet("staff");  // privilege 6 without sysop mode: add is only a name
  std::string before = read("admin/events");
  run("events add nothing");
  EXPECT_EQ(read("admin/events"), before);
}

// 25 lines are written: with no count, list shows caller 6 to caller 25, the last 20; "l 2" shows
// just the last two.
TEST_F(UserLogs, ListShowsTheCallersLog) {
  write("admin/callers", numbered("caller ", 25));
  log_in_quiet("fred");
  std::string out = run("list");
  EXPECT_EQ(out.find("caller 5\n"), std::string::npos);
  EXPECT_NE(out.find("\ncaller 6\n"), std::string::npos);
  EXPECT_EQ(run("l 2"), "\ncaller 24\ncaller 25\n");
}

}  // namespace
