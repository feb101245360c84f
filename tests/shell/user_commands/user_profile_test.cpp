// Callers and their profiles: the user list, finger, expand and the
// profile editor of the status command.
#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "sections/user_commands.h"
#include "term/term_io.h"
#include "user_fixture.h"

namespace {

// "team" expands to seven destinations: two accounts, a file redirect, a pipe, two remote address
// forms and an unknown name. Any other name comes back once with the mode appended, so "expand
// fred" showing "(mode 3)" shows the mode that expand passes.
std::vector<std::string> fake_expand(const std::string& name, int mode) {
  if (name == "team") return {"fred", "barney", ">/dev/null", "|prog", "joe@far.away", "site!joe", "nobody"};
  return {name + " (mode " + std::to_string(mode) + ")"};
}

class UserProfile : public user_test {
 protected:
  // The clock offset is recomputed after the fake time is set, so dates derive from it: fred last
  // called one hour before it (09-Sep-01 00:46 in finger), barney three days before (06-Sep-01).
  void SetUp() override {
    user_test::SetUp();
    set_fake_time(1000000000);  // Sun, 09 Sep 01 01:46:40 GMT
    compute_clock_offset();
    add_account("fred", 5, 5, "Fred Flint", [](pwrec& r) {
      snprintf(r.pw_phone, sizeof r.pw_phone, "555-1234");
      snprintf(r.pw_realname, sizeof r.pw_realname, "Fred");
      snprintf(r.pw_comment, sizeof r.pw_comment, "Quarry worker");
      r.pw_calls = 12;
      r.pw_calls_today = 2;
      r.pw_posts = 3;
      r.pw_last_login = 1000000000 - 3600;
      r.pw_last_msg = 4;
      r.pw_last_mail = 1;
    });
    add_account("barney", 3, 0, "Barney Rubble", [](pwrec& r) {
      r.pw_calls = 1;
      r.pw_last_login = 1000000000 - 86400 * 3;
      r.pw_kb_up = 10;
      r.pw_last_msg = 7;
    });
    add_account("root", 9, 9, "The Sysop");
  }
};

// The list is sorted by name, not by record order, and root, with no last login, shows "never".
TEST_F(UserProfile, UsersListsEveryAccountInNameOrder) {
  log_in("fred");
  EXPECT_EQ(run("users"),
            "\nUserlist @ testbox, 3 total\n\n"
            "barney    | Barney Rubble          | 06-Sep-01 | \n"
            "fred      | Fred Flint             | 09-Sep-01 | Quarry worker\n"
            "root      | The Sysop              | never     | \n");  // never called
}

// With a two-line page the "n" typed at the [more] prompt stops the list before root.
TEST_F(UserProfile, UsersPagesAndStopsOnRequest) {
  log_in("fred");
  terminal.page_length = 2;
  type("n");
  std::string out = run("u");
  EXPECT_NE(out.find("fred      |"), std::string::npos);
  EXPECT_NE(out.find("[more] "), std::string::npos);
  EXPECT_EQ(out.find("root      |"), std::string::npos) << out;
}

// The new-message counts come from the message counter set in SetUp (7) less each account's last
// message read: 7 - 4 = 3 for fred and 7 - 7 = 0 for barney. barney's own finger shows 2 calls and
// 1 today because log_in counted this call, and the U/D line appears because barney has uploaded
// 10k.
TEST_F(UserProfile, FingerShowsAnAccount) {
  write("users/fred/plan", "Yabba dabba doo.\n");
  write("users/fred/mailbox.i", std::string(36 * 3, '\0'));  // three letters, one seen
  log_in("barney");
  EXPECT_EQ(run("finger fred"),
            "\n    User: fred (Fred Flint)\n"
            "   Calls: 12, today 2\n"
            "   Posts: 3\n"
            " Last on: 09-Sep-01 00:46 (3 new)\n"
            "    Mail: 3 (2 new)\n"
            "\nYabba dabba doo.\n");
  // The caller's own account: this call counts, and what it changed shows.
  EXPECT_EQ(run("f barney"),
            "\n    User: barney (Barney Rubble)\n"
            "   Calls: 2, today 1\n"
            "   Posts: 0\n"
            "     U/D: 10k uploaded 0k downloaded\n"
            " Last on: 06-Sep-01 01:46 (0 new)\n"
            "    Mail: 0\n");
}

// The rank line uses the comment setting, showing fred's comment and his level <5>. The phone line
// appears for root (privilege 9) but not for fred looking at himself (privilege 5).
TEST_F(UserProfile, FingerPhoneForPrivilegeAbove6AndRankByComment) {
  reload("comment: Level %a\n");
  log_in("root");
  std::string out = run("finger FRED");
  EXPECT_NE(out.find("   Phone: 555-1234 (Fred)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Rank: Quarry worker <5>\n"), std::string::npos) << out;
  log_in("fred");
  out = run("finger fred");
  EXPECT_EQ(out.find("Phone"), std::string::npos);
}

// Without the expand seam an unknown name is refused; with it, each destination from fake_expand
// gets its own kind of line.
TEST_F(UserProfile, FingerErrorsAndExpandedDestinations) {
  log_in("fred");
  EXPECT_EQ(run("finger"), "\nfinger: No user specified.\n");
  EXPECT_EQ(run("finger nobody"), "\nNo such user: nobody\n");  // the mail addressing says so
  user_seam.expand_address = fake_expand;
  std::string out = run("finger team");
  EXPECT_NE(out.find("\n    User: fred (Fred Flint)\n"), std::string::npos);
  EXPECT_NE(out.find("\n\n    User: barney (Barney Rubble)\n"), std::string::npos) << "a blank line between accounts";
  EXPECT_NE(out.find("Redirected To \">/dev/null\"\n"), std::string::npos);
  EXPECT_NE(out.find("Redirected To \"|prog\"\n"), std::string::npos);
  EXPECT_NE(out.find("joe@far.away is a remote address\n"), std::string::npos);
  EXPECT_NE(out.find("site!joe is a remote address\n"), std::string::npos);
  EXPECT_NE(out.find("nobody can't be fingered\n"), std::string::npos);
}

// Destinations are numbered with two digits from 01.
TEST_F(UserProfile, ExpandNumbersTheDestinations) {
  log_in("fred");
  EXPECT_EQ(run("expand"), "\nexpand: No user specified.\n");
  EXPECT_EQ(run("expand nobody"), "\nNo such user: nobody\n");
  user_seam.expand_address = fake_expand;
  EXPECT_EQ(run("expand fred"), "\n01 - fred (mode 3)\n");
  std::string out = run("expand team");
  EXPECT_NE(out.find("\n01 - fred\n02 - barney\n"), std::string::npos);
  EXPECT_NE(out.find("07 - nobody\n"), std::string::npos);
}

TEST_F(UserProfile, TheMenuOffersWhatMayBeChanged) {
  struct {
    const char* statics;
    bool password_flag;
    const char* menu;
  } cases[] = {
      {"", true, "\nchange Editor Level Name Password Terminal? "},
      {"comment: Level %a\n", false, "\nchange Editor Level Rank Name Terminal? "},
      {"comment: %R\nch_level: 10\nch_name: 10\n", false, "\nchange Editor Comment Terminal? "},
      {"comment: text\nch_rank: 10\n", false, "\nchange Editor Level Name Terminal? "},
  };
  // The static settings are reloaded before each login, so each menu reflects only that case's
  // lines; the single empty line typed leaves the editor.
  for (const auto& c : cases) {
    reload(c.statics);
    pwrec& u = log_in("fred");
    setpwflag(u, "User can change password", c.password_flag);
    type_lines({""});
    EXPECT_EQ(run("status"), std::string(c.menu) + "\n") << c.statics;
  }
}

TEST_F(UserProfile, ProfileChangesAreSaved) {
  // emacs needs access 9 and fred has 5, so only vi can be chosen.
  write("extern/_editors", "vi /command=\"vi %i\"\nemacs /command=emacs /access=9\n");
  log_in("fred");
  std::string long_comment(70, 'c');
  // The empty answer to the third "e" keeps vi, "t vt100" sets the terminal and "x" leaves the
  // editor.
  type_lines({"n", "Fred the Great", "c", long_comment, "l", "Boss of the quarry", "e", "vi", "e", "emacs", "e", "",
              "t", "vt100", "x"});
  std::string out = run("status");
  EXPECT_NE(out.find("...your Name? "), std::string::npos);
  EXPECT_NE(out.find("Note: TRUNCATED\n"), std::string::npos);
  EXPECT_NE(out.find("\nemacs is not currently available.\n"), std::string::npos);
  EXPECT_NE(out.find("\n...new Terminal Type? "), std::string::npos);
  pwrec s = stored("fred");
  EXPECT_STREQ(s.pw_identity, "Fred the Great");
  // The 70-character comment is stored cut to 64, which is why TRUNCATED was reported; the fake
  // level keeps six characters.
  EXPECT_EQ(std::string(s.pw_comment), std::string(64, 'c'));
  EXPECT_STREQ(s.pw_fake_level, "Boss o");
  EXPECT_STREQ(s.pw_editor, "vi");
  EXPECT_STREQ(s.pw_terminal, "vt100");
  EXPECT_TRUE(terminal.ansi_mode);
}

TEST_F(UserProfile, RefusalsAndEmptyAnswersChangeNothing) {
  // Changing name, level and rank now needs 6, above fred's 5.
  reload("ch_name: 6\nch_level: 6\nch_rank: 6\n");
  write("text/status", "Your status.\n");
  log_in("fred");
  // n, l and c are refused; "?" shows the status text again; an empty terminal answer and "robot"
  // both leave the terminal unset; "none" becomes the editor; the last empty line leaves.
  type_lines({"n", "l", "c", "?", "t", "", "t", "robot", "e", "none", ""});
  std::string out = run("status");
  EXPECT_EQ(out.substr(0, 13), "Your status.\n");
  size_t refused = 0;
  // Counts every refusal by restarting the search one character past each match.
  for (size_t p = 0; (p = out.find("No authorizado. Quo Vadis?\n", p)) != std::string::npos; ++p) ++refused;
  EXPECT_EQ(refused, 3u);
  EXPECT_NE(out.find("?\nYour status.\n"), std::string::npos);
  EXPECT_NE(out.find("Terminal robot not supported"), std::string::npos);
  pwrec s = stored("fred");
  EXPECT_STREQ(s.pw_identity, "Fred Flint");
  EXPECT_STREQ(s.pw_terminal, "");
  EXPECT_STREQ(s.pw_editor, "none");
}

TEST_F(UserProfile, ANewPasswordIsNeverShown) {
  pwrec& u = log_in("fred");
  // The password is typed without echo: neither the caller's output, the local screen nor the
  // stored field holds its text.
  type_lines({"p", "Sesame99", ""});
  std::string out = run("status");
  EXPECT_NE(out.find("...new Password? "), std::string::npos);
  EXPECT_EQ(out.find("Sesame"), std::string::npos) << out;
  EXPECT_EQ(screen().find("Sesame"), std::string::npos);
  pwrec s = stored("fred");
  EXPECT_TRUE(check_password(s, "Sesame99"));
  EXPECT_FALSE(check_password(s, "sesame99"));  // the case counts
  EXPECT_FALSE(check_password(s, "other"));
  EXPECT_EQ(std::string(s.pw_password).find("Sesame"), std::string::npos);

  type_lines({"p", "*locked", ""});  // a "*" would lock the account: ignored
  run("status");
  s = stored("fred");
  EXPECT_TRUE(check_password(s, "Sesame99"));

  setpwflag(u, "User can change password", false);  // then P only leaves the editor
  type_lines({"p", "n", "New Name"});
  run("status");
  EXPECT_STREQ(stored("fred").pw_identity, "Fred Flint");
}

TEST_F(UserProfile, TheIdentityStaysPrintableForTheCallersLog) {
  reload("charsize: 8\n");  // eight-bit characters reach the line
  // The hex escapes are split into separate literals because a hex escape takes every hex digit
  // after it, so "\xe9d" would be one character. Both eight-bit bytes are dropped from the stored
  // identity.
  log_in("fred");
  type_lines({"n",
              "Fr\xe9"
              "d \xff"
              "Flint",
              ""});
  run("status");
  EXPECT_STREQ(stored("fred").pw_identity, "Frd Flint");
}

TEST_F(UserProfile, NegativeAccessSeesOnlyTheStatusText) {
  write("text/status", "Your status.\n");
  // Access -1 gets only the status text file, no menu.
  add_account("ghost", -1, 0);
  log_in("ghost");
  EXPECT_EQ(run("status"), "Your status.\n");
}

}  // namespace
