// Extern commands and hooks run through the real process layer: scripts in
// the system's "bin" directory stand for the programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "programs/extern.h"
#include "programs/seams.h"
#include "shell_fixture.h"

namespace {

// Each test gets its own shell_system and its own bin/args script. The script's output file and
// exit code show whether the program ran at all, which arguments it got and what it returned.
class Extern : public ::testing::Test {
 protected:
  shell_system sys;
  // bin/args writes its arguments one a line into "args.out" in the
  // system root and ends with the code in $CODE (default 0).
  void SetUp() override {
    // args.out lands in the system root rather than in bin, so sys.exists("args.out") tells
    // whether the program started. $CODE lets a test pick the exit code without writing another
    // script.
    sys.script("args", "for a in \"$@\"; do echo \"$a\"; done > " + sys.path("args.out") + "\nexit ${CODE:-0}");
  }
};

TEST_F(Extern, ExitEndsTheProgramBeforeAnythingRuns) {
  sys.log_in();
  sys.write("extern/quit", "/exit=5 /command=\"args ran\"\n");
  // call_exit_code_of gives back the code the call ended with, here the 5 from /exit. The missing
  // args.out then proves the command after it never started.
  EXPECT_EQ(call_exit_code_of([] { run_extern_command("quit", ""); }), 5);
  EXPECT_FALSE(sys.exists("args.out"));
  // A typed command logs the caller off first, with the reason EXIT.
  EXPECT_NE(sys.read("admin/callers").find("fred"), std::string::npos);
  EXPECT_NE(sys.read("admin/callers").find("EXIT"), std::string::npos);
  // The logoff also clears the current user.
  EXPECT_EQ(call.cur_user, nullptr);
}

TEST_F(Extern, LogoutEndsTheCallWithItsReason) {
  sys.log_in();
  sys.write("extern/leave", "/logout=GONE /command=\"args ran\"\n");
  // /logout ends the call with conf.exit as the code, and its value, GONE, is the reason written
  // to admin/callers.
  EXPECT_EQ(call_exit_code_of([] { run_extern_command("leave", ""); }), conf.exit);
  EXPECT_NE(sys.read("admin/callers").find("GONE"), std::string::npos);
  EXPECT_FALSE(sys.exists("args.out"));
}

TEST_F(Extern, ExitInAHookEndsWithoutLoggingOff) {
  sys.log_in();
  sys.write("extern/_system", "login /exit=7 /command=\"args ran\"\n");
  // A hook ends through exit_code_of rather than call_exit_code_of. With no logoff written,
  // admin/callers is never created.
  EXPECT_EQ(exit_code_of([] { run_system_hook("login"); }), 7);
  EXPECT_FALSE(sys.exists("args.out"));
  EXPECT_FALSE(sys.exists("admin/callers"));
}

TEST_F(Extern, DropHangsUpBeforeTheProgramStarts) {
  sys.log_in();
  sys.script("mark", "touch " + sys.path("bin/marked"));
  sys.write("extern/door", "/drop /command=mark\n");
  EXPECT_TRUE(run_extern_command("door", ""));
  // Exactly one hang-up is recorded, and it does not mention the file the script makes. bin/marked
  // existing afterwards shows the program still ran after the drop.
  ASSERT_EQ(hangups.size(), 1u);
  EXPECT_EQ(hangups[0].find("marked"), std::string::npos);
  EXPECT_TRUE(sys.exists("bin/marked"));
}

TEST_F(Extern, TheProgramGetsTheExpandedArgumentsAndItsResultIsKept) {
  sys.log_in();
  // args exits with 7, and /result turns that into pw_vote_index. It is checked both on the
  // logged-in record and on record 1 as read back from the password file.
  setenv("CODE", "7", 1);
  sys.write("extern/quiz", "/result /command=\"args one %A %i\"\n");
  EXPECT_TRUE(run_extern_command("quiz", "two  three"));
  // Unset here so that args in later code exits 0 again.
  unsetenv("CODE");
  // %A became the caller's name. The typed "two  three" arrived as two words, with no empty word
  // for the double blank.
  EXPECT_EQ(sys.read("args.out"), "one\nfred\ntwo\nthree\n");
  EXPECT_EQ(call.cur_user->pw_vote_index, 7);
  EXPECT_EQ(loadpw(1)->pw_vote_index, 7);
  // A smaller result leaves the index alone.
  sys.write("extern/quiz", "/result /command=args\n");
  run_extern_command("quiz", "");
  EXPECT_EQ(loadpw(1)->pw_vote_index, 7);
}

TEST_F(Extern, ForeignGivesTheResultAndTheInputFile) {
  // The script ignores its arguments and counts standard input. The third argument of
  // run_system_hook redirects input from the article, so wc sees two lines, and the hook returns
  // the script's exit code 3.
  sys.script("count", "wc -l > " + sys.path("count.out") + "\nexit 3");
  sys.write("extern/_system", "news /command=\"count %i\"\n");
  sys.write("article", "one\ntwo\n");
  std::string article = sys.path("article");
  EXPECT_EQ(run_system_hook("news", article, article.c_str()), 3);
  EXPECT_EQ(sys.read("count.out"), "2\n");
}

TEST_F(Extern, ForeignFailuresAreLogged) {
  // With no extern/_system file at all, the hook returns -1 and logs the file as missing.
  EXPECT_EQ(run_system_hook("news"), -1);
  EXPECT_NE(sys.read("admin/events").find("foreign: Extern \"" + sys.path("extern/_system") + "\" missing"),
            std::string::npos);

  sys.write("extern/_system", "news /command=args\nmail /command=nosuchprogram\nfax /command=\"args\"\n");
  EXPECT_EQ(run_system_hook("poll"), -1);  // no such entry: nothing logged
  // A redirect file that does not exist is logged, and the program is never started.
  EXPECT_EQ(run_system_hook("news", "", "/nonexistent/article"), -1);
  EXPECT_NE(sys.read("admin/events").find("foreign: Redirected file /nonexistent/article not found"),
            std::string::npos);
  EXPECT_FALSE(sys.exists("args.out"));

  // The call's own result is discarded here, so the next shown() returns only what the failing
  // hook puts on the terminal.
  sys.shown();
  // An entry whose program cannot be executed shows the caller a message and logs "error 2"
  // against the extern file.
  EXPECT_EQ(run_system_hook("mail"), -1);
  EXPECT_EQ(sys.shown(), "spawn: Execution failed. Check extern files.\n");
  EXPECT_NE(sys.read("admin/events").find("foreign: command \"" + sys.path("extern/_system") + "\" error 2"),
            std::string::npos);
}

TEST_F(Extern, AnIllegalFileNameIsRefusedUnlessSlip) {
  sys.log_in();
  sys.write("extern/look", "/command=\"args %i\"\n");
  sys.shown();
  // Without /slip the typed argument must pass as a file name. A path that climbs out gets one
  // message, and a character such as @ gets another.
  run_extern_command("look", "../admin/password");
  EXPECT_EQ(sys.shown(), "Illegal filename.\n");
  EXPECT_FALSE(sys.exists("args.out"));
  run_extern_command("look", "a@b");
  EXPECT_EQ(sys.shown(), "Illegal character in filename.\n");
  EXPECT_FALSE(sys.exists("args.out"));

  sys.write("extern/look", "/slip /command=\"args %i\"\n");
  run_extern_command("look", "../admin/password");
  // With /slip the same text reaches the program unchanged.
  EXPECT_EQ(sys.read("args.out"), "../admin/password\n");
}

TEST_F(Extern, CallerTextWithShellCharactersNeverReachesTheShell) {
  sys.log_in();
  sys.write("extern/say", "/slip /shell=1 /command=\"touch " + sys.path("ran") + "; : %i\"\n");
  const char* refused[] = {
      "; rm -rf ~", "$(touch pwned)", "`touch pwned`", "a | b", "x > y", "a && b", "'quoted'", "\"dq\"", "back\\slash",
      "*",          "{a,b}",          "~root",         "!1",    "a?"};
  for (const char* arg : refused) {
    SCOPED_TRACE(arg);
    // Each listed text is refused quietly: the call still returns true, yet neither the entry's
    // touch nor anything in the text runs. The ";" in the entry's own command is allowed; only
    // caller text is checked.
    EXPECT_TRUE(run_extern_command("say", arg));
    EXPECT_FALSE(sys.exists("ran"));
    EXPECT_FALSE(sys.exists("pwned"));
  }
  // Without slip the file-name check refuses first.
  sys.write("extern/say", "/shell=1 /command=\"touch " + sys.path("ran") + "; : %i\"\n");
  sys.shown();
  run_extern_command("say", "$(touch pwned)");
  EXPECT_EQ(sys.shown(), "Illegal character in filename.\n");
  EXPECT_FALSE(sys.exists("ran"));

  // Plain words run; so does anything in sysop mode.
  run_extern_command("say", "hello there");
  EXPECT_TRUE(sys.exists("ran"));
  // Removed so the sysop-mode run below must create it anew.
  unlink(sys.path("ran").c_str());
  sys.write("extern/say", "/slip /shell=1 /command=\"touch " + sys.path("ran") + "; : %i\"\n");
  call.sysop_mode = true;
  // In sysop mode even "a;true" reaches the shell.
  run_extern_command("say", "a;true");
  EXPECT_TRUE(sys.exists("ran"));
}

TEST_F(Extern, AccountTextsWithShellCharactersKeepAHookOffTheShell) {
  sys.log_in();
  snprintf(call.cur_user->pw_identity, sizeof call.cur_user->pw_identity, "$(touch pwned)");
  sys.write("extern/_system", "login /shell=1 /command=\"echo %W > " + sys.path("said") + "\"\n");
  // Under /shell=1, a %W expanding to an identity with shell characters makes the hook refuse with
  // -1.
  EXPECT_EQ(run_system_hook("login"), -1);
  EXPECT_FALSE(sys.exists("said"));
  EXPECT_FALSE(sys.exists("pwned"));
  // As a program (no shell) the same text is one harmless argument.
  sys.write("extern/_system", "login /command=\"args %W\"\n");
  EXPECT_EQ(run_system_hook("login"), 0);
  // Without a shell, the identity splits at its blank into two plain arguments.
  EXPECT_EQ(sys.read("args.out"), "$(touch\npwned)\n");
  // The check for texts other modules expand themselves.
  EXPECT_FALSE(caller_values_safe("door %A %W"));
  EXPECT_TRUE(caller_values_safe("door %A %n 100%%"));
  call.sysop_mode = true;
  EXPECT_TRUE(caller_values_safe("door %W"));
}

TEST_F(Extern, SeveralEntriesAreChosenByTheFirstWord) {
  sys.log_in();
  sys.write("extern/games", "chess /command=\"args chess %i\"\ngo /command=\"args go %i\"\n");
  sys.write("menus/games", "Chess or Go?\n");

  // The first word picks the entry regardless of case ("GO" finds go), and the remaining words go
  // on as the argument.
  run_extern_command("games", "GO fast");
  EXPECT_EQ(sys.read("args.out"), "go\nfast\n");

  // No argument: the menu, then the caller's choice.
  sys.shown();
  answers = {"chess e4"};
  run_extern_command("games", "");
  EXPECT_EQ(sys.read("args.out"), "chess\ne4\n");
  EXPECT_NE(sys.shown().find("Chess or Go?"), std::string::npos);

  unlink(sys.path("args.out").c_str());
  // An empty answer, or one beginning with a blank, runs no entry.
  for (const char* answer : {"", " chess"}) {
    answers = {answer};
    run_extern_command("games", "");
    EXPECT_FALSE(sys.exists("args.out"));
  }
  sys.shown();
  run_extern_command("games", "poker");
  EXPECT_EQ(sys.shown(), "poker Not found, sorry..\n");
  // A missing extern file, or a name holding a path, returns false.
  EXPECT_FALSE(run_extern_command("nogames", ""));
  EXPECT_FALSE(run_extern_command("../extern/games", ""));
}

TEST_F(Extern, TheAccessCheckRefusesWithItsMessage) {
  struct access_case {
    const char* options;
    int access, privilege;
    const char* group;
    const char* shown;  // nullptr: runs
  } cases[] = {
      {"/access=5", 5, 0, "", nullptr},
      {"/access=6", 5, 0, "", "Sorry - Level 6 required to do that..!\n"},
      {"/priv=3", 5, 2, "", "\nInsufficient Privilege.\n"},
      {"/group=\"4,7\"", 5, 0, "1 7", nullptr},
      {"/group=4", 5, 0, "1,7", "Not in proper group.\n"},
  };
  // Each row logs in with its own access, privilege and groups. A quoted group list "4,7" matches
  // a caller in "1 7". A caller in "1,7" has no group 4 and is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    unlink(sys.path("args.out").c_str());
    sys.log_in(c.access, c.privilege, c.group);
    sys.write("extern/club", std::string(c.options) + " /command=args\n");
    sys.shown();
    run_extern_command("club", "");
    EXPECT_EQ(sys.exists("args.out"), c.shown == nullptr);
    if (c.shown) {
      EXPECT_EQ(sys.shown(), c.shown);
    }
    // Sysop mode passes every check.
    call.sysop_mode = true;
    run_extern_command("club", "");
    EXPECT_TRUE(sys.exists("args.out"));
    call.sysop_mode = false;
  }
  sys.log_in(2);
  sys.write("extern/_editors", "vi /access=3 /command=vi\nnano /command=nano\n");
  // extern_exists applies the same check for the current user: level 2 cannot see vi, which needs
  // 3. Names match regardless of case.
  EXPECT_FALSE(extern_exists("_editors", "vi"));
  EXPECT_TRUE(extern_exists("_editors", "NANO"));
  EXPECT_FALSE(extern_exists("_editors", "emacs"));
  call.cur_user.reset();
  // With no one logged in, the access limit no longer hides vi.
  EXPECT_TRUE(extern_exists("_editors", "vi"));
}

TEST_F(Extern, DirThenLogAndEvent) {
  sys.log_in();
  mkdir(sys.path("doors").c_str(), 0755);
  sys.script("where", "pwd > " + sys.path("where.out"));
  sys.write("extern/door",
            "/dir=" + sys.path("doors") + " /log /event /then=\"read general\" /command=\"where %i\"\n");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // /dir runs the program in doors and restores the working directory afterwards. /then dispatches
  // its text once the program is done. /log writes the padded user name and command to
  // admin/extern. /event writes the command to admin/events.
  run_extern_command("door", "x");
  EXPECT_EQ(sys.read("where.out"), sys.path("doors") + "\n");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  EXPECT_EQ(dispatched, std::vector<std::string>{"read general"});
  EXPECT_NE(sys.read("admin/extern").find("fred       | where x"), std::string::npos);
  EXPECT_NE(sys.read("admin/events").find("extern: where x"), std::string::npos);
  // The kobble shortcut runs the command line here.
  sys.write("extern/news", "/kobble /command=\"read %i\"\n");
  // /kobble runs no program and dispatches the expanded command instead.
  run_extern_command("news", "general");
  EXPECT_EQ(dispatched.back(), "read general");
}

TEST_F(Extern, ShellCommandAndExecuteBat) {
  sys.log_in();
  sys.write("extern/_system", "shell /command=\"args shell\"\ncommand /shell=1 /command=\"%i\"\n");
  sys.shown();
  // shell_command needs sysop mode and refuses with the privilege message otherwise.
  shell_command("");
  EXPECT_EQ(sys.shown(), "\nInsufficient Privilege.\n");
  EXPECT_FALSE(sys.exists("args.out"));

  call.sysop_mode = true;
  // Empty text runs the "shell" entry under a banner. Other text goes through the "command" entry
  // as %i.
  shell_command("");
  EXPECT_EQ(sys.shown(), "\n[shell - type \"exit\" to return]\n");
  EXPECT_EQ(sys.read("args.out"), "shell\n");
  EXPECT_NE(sys.read("admin/events").find("shell: < entry >"), std::string::npos);
  shell_command("touch " + sys.path("touched"));
  EXPECT_TRUE(sys.exists("touched"));
  EXPECT_NE(sys.read("admin/events").find("shell: touch "), std::string::npos);

  write_execute("echo captive > " + sys.path("captive.out"));
  // write_execute stores the line, plus a newline, as bin/execute.bat, which the execute hook then
  // runs.
  EXPECT_EQ(sys.read("bin/execute.bat"), "echo captive > " + sys.path("captive.out") + "\n");
  sys.write("extern/_system", "execute /command=execute.bat\n");
  EXPECT_EQ(run_system_hook("execute", "", nullptr, true), 0);
  EXPECT_EQ(sys.read("captive.out"), "captive\n");

  conf.bin = sys.path("nobin");
  // Pointing conf.bin at a missing directory makes the write fail, and the failure is logged to
  // admin/errors.
  write_execute("x");
  EXPECT_NE(sys.read("admin/errors").find("execute: No such file or directory, " + sys.path("nobin/execute.bat")),
            std::string::npos);
}

}  // namespace
