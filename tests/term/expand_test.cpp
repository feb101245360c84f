// Templates: every escape, "^", and the two ways of expanding (shown to
// the caller or stored).
#include <cstring>
#include <ctime>

#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "term/expand.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term_fixture.h"

namespace {

// Expand fixture that pins the time zone to UTC, so dates such as "16-Dec-92" come out the same on
// any machine. It also routes the forum and article hooks to two static values that each test
// sets.
class Expand : public term_test {
 protected:
  void SetUp() override {
    term_test::SetUp();
    // tzset makes the C library read the new TZ now, and compute_clock_offset runs only after
    // that.
    setenv("TZ", "UTC", 1);
    tzset();
    compute_clock_offset();
    // The statics outlive a test, so they are reset here. The hooks read them at each call, so a
    // test can change them after SetUp.
    forum_hook_value.reset();
    article_value = 0;
    // These lambdas capture nothing and reach the values only because the values are static
    // members.
    term_hooks.current_forum = [] { return forum_hook_value; };
    term_hooks.current_article = [] { return article_value; };
  }
  void TearDown() override {
    // Puts back the default hooks (no forum, article 0, no vote waiting), so no later test calls
    // lambdas tied to this fixture's statics.
    term_hooks.current_forum = [] { return std::optional<forum_values>(); };
    term_hooks.current_article = [] { return 0L; };
    term_hooks.vote_waiting = [] { return false; };
    term_test::TearDown();
  }
  // Expands into a string instead of sending to the caller. It starts the string as "old text", so
  // each expectation also shows that the result replaces the string's contents rather than adding
  // to them.
  std::string stored(const std::string& t) {
    std::string out = "old text";
    expand_text(t, &out);
    return out;
  }
  static inline std::optional<forum_values> forum_hook_value;
  static inline long article_value = 0;
};

// Writes at most n-1 bytes, so the field's last byte is left as it was.
void fill(char* field, size_t n, const char* text) { strncpy(field, text, n - 1); }
// Takes sizeof of the field itself, so it only works on fixed char arrays, not on pointers.
#define FILL(f, text) fill(f, sizeof f, text)

TEST_F(Expand, AccountValues) {
  pwrec& u = log_in("fred");
  FILL(u.pw_identity, "Fred Bloggs");
  FILL(u.pw_realname, "Fred");
  FILL(u.pw_group, "staff");
  FILL(u.pw_fake_level, "Guru");
  FILL(u.pw_comment, "Hi there");
  FILL(u.pw_phone, "555-1234");
  FILL(u.pw_editor, "vi");
  FILL(u.pw_terminal, "vt100");
  u.pw_access = -3;
  u.pw_calls = 12;
  u.pw_posts = 4;
  u.pw_kb_up = 100;
  u.pw_kb_down = 250;
  u.pw_recno = 7;
  u.pw_vote_index = 2;
  // 1992-12-16 09:30 in UTC; %@ shows only the date part, as 16-Dec-92.
  u.pw_last_login = static_cast<uint32_t>(calendar_seconds(1992, 12, 16, 9, 30, 0));
  u.pw_last_msg = 90;
  system_data.message_counter = 100;
  EXPECT_EQ(stored("%A|%W|%F|%G|%L|%R|%#|%e|%t"), "fred|Fred Bloggs|Fred|staff|Guru|Hi there|555-1234|vi|vt100");
  // %c counts the call in progress.
  EXPECT_EQ(stored("%a %c %p %r %s %U %v %@ %m"), "-3 13 4 100 250 7 2 16-Dec-92 10");
  u.pw_last_msg = 120;  // more than the counter: no negative news
  EXPECT_EQ(stored("%m"), "0");
}

// With no one logged in, every account escape, %S included, expands to nothing and only the
// brackets remain.
TEST_F(Expand, AccountValuesBeforeLogin) { EXPECT_EQ(stored("[%A%W%F%G%L%R%#%e%t%a%c%p%r%s%U%v%@%m%S]"), "[]"); }

TEST_F(Expand, CallAndSystemValues) {
  call.privilege = 5;
  call.cmd_count = 17;
  call.page_flag = true;
  system_data.caller_number = 1234;
  system_data.message_counter = 77;
  system_data.last_caller = "sue (Sue)";
  conf.uucpname = "kobble";
  conf.organ = "Kobble Junction";
  conf.device = 2;
  expand_argument = "READ";
  // %i shows expand_argument, and %? shows "[chat]" while page_flag is set.
  EXPECT_EQ(stored("%P %M %i %? %! %$ %l %n %u %o %d %V"),
            "5 17 READ [chat] 1234 77 sue (Sue) testbox kobble Kobble Junction 2 1.65");
  call.page_flag = false;
  EXPECT_EQ(stored("<%?>"), "<>");
}

TEST_F(Expand, LineSpeed) {
  caller_line.local_only = true;
  // A local-only line shows LOCAL; otherwise %b shows line_speed as a number.
  EXPECT_EQ(stored("%b"), "LOCAL");
  caller_line.local_only = false;
  caller_line.line_speed = 14400;
  EXPECT_EQ(stored("%b"), "14400");
}

TEST_F(Expand, CurrentDirectory) {
  std::string dir = root() + "/text";
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string want = dir;
  // %f comes out in lower case, so the expected path is lowered the same way.
  for (char& c : want) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(stored("%f"), want);
  // Returns to the old directory so the next tests start where this one began.
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(Expand, DefaultPromptWithTwelveHourClock) {
  set_fake_time(calendar_seconds(1992, 12, 16, 9, 5, 0));
  forum_hook_value = forum_values{"general", "General ^%N^ talk", 1, 10};
  // The forum title's "^%N^" expands %N to the forum name, while the carets leave no character in
  // stored text. %| is a newline, and the 12-hour %T gives 9:05a.
  EXPECT_EQ(stored("%B%|%T (?=help!) -> "), "General general talk\n9:05a (?=help!) -> ");
  set_fake_time(calendar_seconds(1992, 12, 16, 21, 45, 0));
  EXPECT_EQ(stored("%T %D"), "9:45p 16-Dec-92");
  // A 24-hour clock setting turns the same 21:45 from 9:45p into 21:45.
  conf.clock = 24;
  EXPECT_EQ(stored("%T"), "21:45");
}

TEST_F(Expand, LiteralsAndUnknownEscapes) {
  struct row {
    const char* t;
    const char* out;
  };
  const row rows[] = {
      {"a%Qb", "ab"},           {"50%", "50"}, {"100%%", "100%"}, {"%^up%^", "^up^"},
      {"one%|two", "one\ntwo"}, {"", ""},      {"%", ""},         {"^Q^uit", "Quit"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.t);
    EXPECT_EQ(stored(r.t), r.out);
  }
}

TEST_F(Expand, ForumValues) {
  EXPECT_EQ(stored("[%B%N%[%]%=%+]"), "[]");  // no forum yet
  forum_hook_value = forum_values{"local", "Local", 5, 9};
  struct row {
    long current;
    const char* out;
  };
  // With articles 5 to 9, %= holds the current article within the range (0 gives 5, 12 gives 9).
  // %+ is the current article plus one, capped at the last (7 gives 8, 9 and 12 give 9, 0 gives
  // 1).
  const row rows[] = {{0, "5-9 5 1"}, {9, "5-9 9 9"}, {7, "5-9 7 8"}, {12, "5-9 9 9"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.current);
    article_value = r.current;
    EXPECT_EQ(stored("%[-%] %= %+"), r.out);
  }
}

TEST_F(Expand, ForumTitleNamingItselfStops) {
  forum_hook_value = forum_values{"loop", "[%B]", 0, 0};
  // The %B inside the title expands to nothing instead of repeating, so only the brackets remain.
  EXPECT_EQ(stored("%B"), "[]");
}

TEST_F(Expand, ValuesAreCutToEightyNineCharacters) {
  conf.organ = std::string(200, 'o');
  // A 200-character value comes out as its first 89 characters.
  EXPECT_EQ(stored("%o"), std::string(89, 'o'));
}

TEST_F(Expand, ShownToTheCaller) {
  pwrec& u = log_in("fred");
  (void)u;
  expand_text("Hi %A%|");
  // On the line %| becomes CR LF, while the local screen gets a plain newline.
  EXPECT_EQ(sent(), "Hi fred\r\n");
  EXPECT_EQ(screen(), "Hi fred\n");
}

TEST_F(Expand, InverseVideoOnlyForAnsiCallers) {
  expand_text("^Q^uit");
  EXPECT_EQ(sent(), "Quit");
  // Without ANSI the carets are only dropped, and no inverse switch is counted.
  EXPECT_EQ(terminal.inverse_count, 0);

  caller.received.clear();
  terminal.ansi_mode = true;
  expand_text("^Q^uit");
  // ANSI turns the caret before Q into ESC[7m and the one after into ESC[m.
  EXPECT_EQ(sent(), "\x1b[7mQ\x1b[muit");

  caller.received.clear();
  std::string out;
  expand_text("^Q", &out);  // stored: no character, but the switch happens now
  EXPECT_EQ(out, "Q");
  EXPECT_EQ(sent(), "\x1b[7m");
  // Only the opening caret is in this template, so one inverse switch is sent and counted.
  EXPECT_EQ(terminal.inverse_count, 1);
}

TEST_F(Expand, InterruptedPrompt) {
  type("\x03");
  // A typed Ctrl-C makes expand_text return 3 and is taken out of the typed keys; any other key
  // gives 0 and stays.
  EXPECT_EQ(expand_text("ab"), 3);
  EXPECT_TRUE(caller.typed.empty());
  type("x");
  EXPECT_EQ(expand_text("ab"), 0);
  EXPECT_EQ(caller.typed.size(), 1u);  // type-ahead stays
}

TEST_F(Expand, VotingNoticeEndsTheExpansion) {
  std::string out;
  expand_text("before%jafter", &out);
  EXPECT_EQ(out, "before");
  EXPECT_EQ(sent(), "");
  term_hooks.vote_waiting = [] { return true; };
  // %j ends the expansion at that point; when a vote is waiting, the notice goes to the caller
  // even while the text is being stored.
  expand_text("before%jafter", &out);
  EXPECT_EQ(out, "before");
  EXPECT_EQ(sent(), "  Voting topic: NEW - type VOTE\r\n");
}

TEST_F(Expand, CookiesAreShownNotStored) {
  write_file("system/cookies", std::string(300, '-') + "|\nA cookie.\n|");
  std::string out;
  expand_text("[%C]", &out);
  // The stored text stays empty either way; with cookie_ok 1 the cookie is sent to the caller,
  // followed by a blank line.
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(sent(), "");  // cookies are off at cookie_ok 10
  conf.cookie_ok = 1;
  expand_text("[%C]", &out);
  EXPECT_EQ(out, "[]");
  EXPECT_EQ(sent(), "A cookie.\r\n\r\n");
}

}  // namespace
