// The small commands: chat, poof, date, baud, term, memory, version,
// cookies, the voting notice, and their places in the command table.
#include <sys/stat.h>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "app/interpreter.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_share.h"
#include "sections/user_commands.h"
#include "term/expand.h"
#include "term/term_io.h"
#include "user_fixture.h"

namespace {

// 1000000000 seconds is 01:46:40 UTC on that day; adding 10 h 13 min 20 s brings it to 12:00:00.
constexpr int64_t noon = 1000000000 + 10 * 3600 + 13 * 60 + 20;  // Sun, 09 Sep 01 12:00:00 GMT

class UserCommands : public user_test {
 protected:
  // The fake clock is set before the offset is recomputed. fred last called an hour before noon,
  // newbie a full day before (so this is newbie's first call today), and root is the level 9
  // account.
  void SetUp() override {
    user_test::SetUp();
    set_fake_time(noon);
    compute_clock_offset();
    add_account("fred", 5, 5, "Fred Flint", [](pwrec& r) { r.pw_last_login = noon - 3600; });
    add_account("newbie", 1, 0, "New Bie", [](pwrec& r) { r.pw_last_login = noon - 86400; });
    add_account("root", 9, 9, "The Sysop");
  }
  // Counts BEL characters over the whole screen so far, so the count only grows within a test.
  size_t bells() {
    std::string s = screen();
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\a'));
  }
};

// A line is queued before each name so commands that ask a question get an answer. Every name must
// resolve to something that runs rather than to the refusal text.
TEST_F(UserCommands, EveryCommandOfTheTableIsOurs) {
  const char* names[] = {"baud",   "c",      "cd",   "chat",   "cookie", "date",   "delete",  "dir",    "edit",
                         "events", "expand", "f",    "finger", "home",   "j",      "journal", "l",      "list",
                         "memory", "oreo",   "path", "plan",   "poof",   "rename", "show",    "status", "tail",
                         "term",   "time",   "type", "u",      "users",  "version"};
  log_in("fred");
  for (const char* n : names) {
    type_lines({"x"});  // for the commands that ask
    EXPECT_EQ(run(n).find("That command is not available"), std::string::npos) << n;
  }
}

// With no sysop available, the excuse is shown and the page flag is still set, but no bell rings.
TEST_F(UserCommands, ChatWithoutTheSysopShowsTheExcuse) {
  write("text/excuse", "The sysop is out fishing.\n");
  log_in("fred");
  EXPECT_EQ(run("chat"), "The sysop is out fishing.\n");
  EXPECT_TRUE(call.page_flag);
  EXPECT_EQ(bells(), 0u);
}

// "beeps: 3" rings three bells, and while the page flag is set the %? code expands to "[chat]".
TEST_F(UserCommands, ChatRingsWhenTheSysopIsThere) {
  reload("beeps: 3\n");
  write("text/chat", "Page the sysop?\n");
  set_sysop_available(true);
  pwrec& u = log_in("fred");
  type_lines({"yes"});
  EXPECT_EQ(run("c"), "Page the sysop?\nyes\n");
  EXPECT_EQ(bells(), 3u);
  EXPECT_TRUE(call.page_flag);
  std::string prompt;
  expand_text("%?", &prompt);
  EXPECT_EQ(prompt, "[chat]");

  type_lines({"no"});  // changed their mind: no bell, no page flag
  run("chat");
  // The count is cumulative, so staying at 3 means this run rang nothing.
  EXPECT_EQ(bells(), 3u);
  EXPECT_FALSE(call.page_flag);

  setpwflag(u, "Chat/page sysop ok", false);
  type_lines({"y"});
  run("chat");
  // With the account flag cleared, no bell rings.
  EXPECT_EQ(bells(), 3u);

  setpwflag(u, "Chat/page sysop ok", true);
  reload("beeps: 3\nchat_ok: 6\n");
  type_lines({"y"});
  run("chat");
  // The flag is back, but chat_ok 6 is above fred's level 5, so again nothing rings.
  EXPECT_EQ(bells(), 3u);
}

// newbie's last login was a day before noon, so poof is refused and exit_code stays -1.
TEST_F(UserCommands, PoofIsRefusedOnTheFirstCallOfTheDay) {
  log_in("newbie");
  EXPECT_EQ(run("poof"), "Unable to POOF: This is your first call today.\n");
  EXPECT_EQ(exit_code, -1);
}

// A last login 60 seconds before noon is the same day, so poof ends the call with conf.exit. It
// writes no callers line, only a "| poof" event.
TEST_F(UserCommands, PoofEndsTheCallWithoutACallersLine) {
  log_in("newbie").pw_last_login = static_cast<uint32_t>(noon - 60);  // called before today
  std::string out = run("poof");
  EXPECT_EQ(exit_code, conf.exit);
  EXPECT_NE(out.find("Traces of your visit have vanished.\n"), std::string::npos);
  EXPECT_FALSE(exists("admin/callers"));
  EXPECT_NE(read("admin/events").find("| poof"), std::string::npos);
}

// Either a cleared flag or a poof_ok level above 5 makes poof silent and leaves exit_code at -1.
TEST_F(UserCommands, PoofNeedsLevelAndFlag) {
  pwrec& u = log_in("fred");
  setpwflag(u, "Permit POOF after first call", false);
  EXPECT_EQ(run("poof"), "");
  EXPECT_EQ(exit_code, -1);
  setpwflag(u, "Permit POOF after first call", true);
  reload("poof_ok: 6\n");
  EXPECT_EQ(run("poof"), "");
  EXPECT_EQ(exit_code, -1);
}

TEST_F(UserCommands, DateAndTimeLeft) {
  // date works before anyone logs in.
  EXPECT_EQ(run("date"), "\nSun, 09 Sep 01 12:00:00 GMT\n");
  log_in("fred");
  // The caller has been on for 7 min 30 s, shown as 7 minutes; 45 minus 7 gives the 38 minutes
  // left.
  call.login_time = noon - 7 * 60 - 30;
  call.time_left = 45;
  EXPECT_EQ(run("time"), "\nSun, 09 Sep 01 12:00:00 GMT, on for 7 minutes, 38 left\n");
}

TEST_F(UserCommands, BaudSetsTheConnectText) {
  log_in("fred");
  // Only "14400" is kept from "14400/ARQ", and a bare baud clears the text.
  run("baud 14400/ARQ");
  EXPECT_EQ(call.connect_text, "14400");
  run("baud");
  EXPECT_EQ(call.connect_text, "");
  // A character outside 32..126 would keep the callers log line from being
  // written: such characters are left out.
  run("baud 96\xff"
      "00");
  EXPECT_EQ(call.connect_text, "9600");
}

// The words wolverine, lower and normal set case_mode 2, 1 and 0, and slow and fast set and clear
// the pager flag. Terminal names are checked against menus/terminals: an unknown one keeps the old
// terminal and shows the list, as does a bare term.
TEST_F(UserCommands, TermSetsModesAndTerminals) {
  write("menus/terminals", "vt100 ansi none\n");
  pwrec& u = log_in("fred");
  run("term WOLVERINE");
  EXPECT_EQ(terminal.case_mode, 2);
  run("term lower");
  EXPECT_EQ(terminal.case_mode, 1);
  run("term Normal");
  EXPECT_EQ(terminal.case_mode, 0);
  run("term slow");
  EXPECT_TRUE(pwflag(u, "Disable pager reading messages"));
  run("term fast");
  EXPECT_FALSE(pwflag(u, "Disable pager reading messages"));

  EXPECT_EQ(run("term vt100"), "\nTerminal set to vt100\n");
  EXPECT_STREQ(u.pw_terminal, "vt100");
  EXPECT_TRUE(terminal.ansi_mode);
  EXPECT_EQ(run("term teletype"), "\nTerminal teletype not supported\nvt100 ansi none\n");
  EXPECT_STREQ(u.pw_terminal, "vt100");
  EXPECT_EQ(run("term"), "vt100 ansi none\n");
}

// The first report shows the defaults. Turning on file sharing and a mono adapter changes the
// display mode to 7, the adapter to MONO and sharing to DOS.
TEST_F(UserCommands, MemoryReportsThisMachine) {
  log_in("fred");
  std::string out = run("memory");
  EXPECT_EQ(out.rfind("\nMemory: ", 0), 0u);
  EXPECT_NE(out.find("\n\nDisplay mode: 3\nScreen: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nActive page: 0\nVideo Adapter: VGA\n\nSharing: NONE\nNext file descriptor: "),
            std::string::npos)
      << out;
  set_file_sharing(true);
  local_screen.adapter = adapter_mono;
  out = run("memory");
  EXPECT_NE(out.find("Display mode: 7\n"), std::string::npos);
  EXPECT_NE(out.find("Video Adapter: MONO\n\nSharing: DOS \n"), std::string::npos) << out;
  // Sharing is a global setting, so it is turned off again for later tests.
  set_file_sharing(false);
}

TEST_F(UserCommands, VersionBanner) {
  std::string out = run("version");
  EXPECT_EQ(out.rfind("\nKobble v1.65 compiled 8.1.92\n\n", 0), 0u);
  // The banner is exactly ten lines long.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
}

TEST_F(UserCommands, VersionNamesWhatThisBuildHas) {
  std::string out = run("version");
  EXPECT_NE(out.find("Usenet news and UUCP mail built in"), std::string::npos) << out;
  EXPECT_NE(out.find("Forums, mail, file areas and door programs"), std::string::npos) << out;
}

// cookie_ok 10 is above fred's level 5, so every form of the command prints nothing and the file
// is unchanged.
TEST_F(UserCommands, CookiesAreOffAtLevel10) {
  reload("cookie_ok: 10\n");
  write("system/cookies", "|\nA cookie\n  [Fred, 01-Jan-93]|");
  log_in("fred");
  for (const char* line : {"cookie", "oreo list", "cookie add", "cookie 1"}) {
    type_lines({"a fine cookie"});
    EXPECT_EQ(run(line), "") << line;
  }
  EXPECT_EQ(read("system/cookies"), "|\nA cookie\n  [Fred, 01-Jan-93]|");
}

TEST_F(UserCommands, TheAddDialogueKeepsTheFileSound) {
  write("system/cookies", "|");
  log_in("fred");
  struct {
    const char* typed;
    const char* answer;
  } refusals[] = {
      {"abc", "Spoilsport. No cookie for you.\n"},
      {"", "Spoilsport. No cookie for you.\n"},
      {"one | two", "\nNo |'s\n"},
      {"Oreo", "\nYour cookie is unacceptable. Type COOKIE LIST for examples.\n"},
      {"LIST", "\nYour cookie is unacceptable. Type COOKIE LIST for examples.\n"},
  };
  // Each refusal echoes the prompt and the typed line and then gives its answer. The file stays
  // "|" throughout.
  for (const auto& r : refusals) {
    type_lines({r.typed});
    std::string out = run("cookie add");
    EXPECT_EQ(out, std::string("\nEnter cookie, but no bufu.\n: ") + r.typed + "\n" + r.answer) << r.typed;
  }
  EXPECT_EQ(read("system/cookies"), "|");

  type_lines({"Rocks are hard"});
  run("cookie add");
  // An accepted entry goes after the last "|", signed with the identity and the fake clock's date
  // as dd-Mmm-yy, and is closed by a new "|".
  EXPECT_EQ(read("system/cookies"), "|\nRocks are hard\n       [Fred Flint, 09-Sep-01]|");

  // An identity may hold a "|" (signup allows it); the entry may not.
  write("system/cookies", "|");
  strcpy(call.cur_user->pw_identity, "Fred|Flint|");
  type_lines({"Rocks are hard"});
  run("cookie add");
  // Each "|" in the identity is written as "!", so the signature cannot split the entry.
  EXPECT_EQ(read("system/cookies"), "|\nRocks are hard\n       [Fred!Flint!, 09-Sep-01]|");
}

TEST_F(UserCommands, TheAddDialogueNeedsLevelAndFlag) {
  pwrec& u = log_in("fred");
  setpwflag(u, "Cookies accepted from user", false);
  EXPECT_EQ(run("cookie add"), "");
  setpwflag(u, "Cookies accepted from user", true);
  reload("cookie_ok: 6\n");
  EXPECT_EQ(run("cookie add"), "");
}

TEST_F(UserCommands, CookiesAreListedAndPicked) {
  // The text before the first "|" and the trailing \x1a are not entries. "oreo 1" and "cookie 2"
  // show the last one and the last two entries.
  write("system/cookies", "header|\nFirst\n  [A, 1]|\nSecond\n  [B, 2]|\nThird\n  [C, 3]|\x1a");
  pwrec& u = log_in("fred");
  EXPECT_EQ(run("cookie list"), "\nFirst\n  [A, 1]\n\nSecond\n  [B, 2]\n\nThird\n  [C, 3]\n\n");
  EXPECT_EQ(run("oreo 1"), "\nThird\n  [C, 3]\n\n");
  EXPECT_EQ(run("cookie 2"), "\nSecond\n  [B, 2]\n\nThird\n  [C, 3]\n\n");

  // A pick that lands in the last entry tries again; a long first entry
  // keeps the eight tries from running out.
  write("system/cookies", std::string(300, '-') + "|\nFirst\n  [A, 1]|\nSecond\n  [B, 2]|\nThird\n  [C, 3]|");
  setpwflag(u, "Cookies accepted from user", false);  // no add dialogue in between
  std::string out = run("cookie");
  int picked = 0;
  for (const char* c : {"First", "Second", "Third"})
    for (size_t p = 0; (p = out.find(c, p)) != std::string::npos; ++p) ++picked;
  EXPECT_EQ(picked, 2) << out;
}

TEST_F(UserCommands, LongCookieListsAskEvery14Lines) {
  std::string file = "|";
  for (int i = 1; i <= 10; ++i) file += "\ncookie " + std::to_string(i) + "\n [x]|";
  write("system/cookies", file);
  log_in("fred");
  type("n");
  std::string out = run("cookie list");
  EXPECT_NE(out.find("[more] "), std::string::npos);
  // After the list pauses at [more], the queued "n" stops it, so cookie 8 never appears.
  EXPECT_NE(out.find("cookie 7\n[more] "), std::string::npos);  // the 14th line of the file
  EXPECT_EQ(out.find("cookie 8\n"), std::string::npos) << out;
}

// vote_waiting compares the first line of vote/current with the caller's pw_vote_index. A lower
// index means a topic is waiting, and %j then shows the notice. An equal index or a non-numeric
// file means nothing is waiting.
TEST_F(UserCommands, AVotingTopicWaitsForCallersBehindIt) {
  pwrec& u = log_in("fred");
  EXPECT_FALSE(vote_waiting());
  write("vote/current", "3\nWhich rock is best?\n");
  u.pw_vote_index = 2;
  EXPECT_TRUE(vote_waiting());
  std::string shown_text;
  expand_text("before %j after", &shown_text);
  EXPECT_EQ(shown(), "  Voting topic: NEW - type VOTE\n");
  u.pw_vote_index = 3;
  EXPECT_FALSE(vote_waiting());
  write("vote/current", "junk\n");
  EXPECT_FALSE(vote_waiting());
}

}  // namespace
