// The join list: reading and writing the join file, the clamp of last-read
// numbers, the join command and its dialogue, the forum walk and the
// new-message scan.
#include <sys/stat.h>

#include <filesystem>

#include "app/call.h"
#include "base/log.h"
#include "platform/clock.h"
#include "reader_fixture.h"
#include "sections/news/article_store.h"
#include "sections/news/join.h"
#include "sections/news/newscan.h"
#include "sections/news/reader.h"
#include "term/line_input.h"

namespace {

// Checks the caller's join list, kept as each forum's lastread: the last article read, or -1 when
// the forum is not joined. load_join_list fills it from the join file, save_join_list writes it
// back, and clamp_lastread fits it to the articles present. The join command, forum_walk and the
// new scan are built on these three. The fixture's five forums each carry the one option a rule
// depends on. Tests lay down articles and a join file, run a command with typed keys, then compare
// the printed text from seen() and the file from joinfile_text().
class Join : public news_test {
 protected:
  // general answers to the alias store, Junk has /new=no, private has /read=9 and quiet has /fast,
  // so each test finds a forum for the rule it checks.
  void SetUp() override {
    news_test::SetUp();
    forums(
        "general /alias=store\n"
        "help\n"
        "Junk /new=no\n"
        "private /read=9\n"
        "quiet /fast\n");
  }
  // The join command as typed at the command prompt.
  bool join(const std::string& line) {
    // The line is split into words as the prompt would split it, and handed to join_command inside
    // run, whose result the tests assert true.
    return run([&] { join_command(split_line(line)); });
  }
};

TEST_F(Join, ClampKeepsLastReadInsideTheArticlesPresent) {
  // Each row gives the forum's range, the lastread before, what clamp_lastread returns and what it
  // leaves in the forum. With 100..120, a lastread of 0 or of 500 drops to 99, so 120 - 99 = 21
  // are new. A value inside 99..120 is kept. A lastread of -1 returns 99 but stays -1 in the
  // forum, so the clamp never joins a forum. An empty forum 0..0 turns 7 into 0, and 1..5 with 0
  // gives 0.
  struct {
    long low, high, lastread, read_to, stored;
  } cases[] = {
      {100, 120, 0, 99, 99},      // joined fresh: everything present is new (21)
      {100, 120, 500, 99, 99},    // above high (renumbered): everything new again
      {100, 120, 110, 110, 110},  // inside: kept
      {100, 120, 120, 120, 120}, {100, 120, 99, 99, 99}, {100, 120, -1, 99, -1},  // not joined: stays not joined
      {0, 0, 7, 0, 0},  // an empty forum keeps its callers joined
      {1, 5, 0, 0, 0},
  };
  // Each case gets a fresh forum with only the three fields the clamp reads set.
  for (const auto& c : cases) {
    forum f;
    f.low = c.low;
    f.high = c.high;
    f.lastread = c.lastread;
    // The return value and the stored field are checked apart because they differ for the -1 row.
    EXPECT_EQ(clamp_lastread(f), c.read_to) << c.low << ".." << c.high << " from " << c.lastread;
    EXPECT_EQ(f.lastread, c.stored) << c.low << ".." << c.high << " from " << c.lastread;
  }
}

// The same clamp seen through the join file: the stored 0 becomes 99, one below the lowest
// article, so all 21 articles from 100 to 120 count as new.
TEST_F(Join, JoinfileZeroForAForumOf100To120GivesTwentyOneNew) {
  articles("general", 100, 120);
  joinfile("general 0\n");
  select("general");
  ASSERT_TRUE(load_join_list());
  // Entering the forum is what puts the clamped lastread into currentarticle.
  enter_forum();
  EXPECT_EQ(currentarticle, 99);
  EXPECT_EQ(cur_forum->high - currentarticle, 21);
}

TEST_F(Join, ReadingTheFileFollowsItsRules) {
  // Each line tests one rule. Comments and lines beginning with "!" are skipped. A name matches in
  // any case, with blanks, tabs and a carriage return around the number. An alias does not match.
  // An unknown name, or a name without a number, changes nothing.
  joinfile(
      "# a comment\n"
      "!help 3\n"           // ignored
      "GENERAL\t \t42\r\n"  // any case, blanks and tabs, a carriage return
      "store 9\n"           // an alias is not a name
      "nosuch 5\n"
      "quiet\n"  // no number
      "junk 7\n");
  ASSERT_TRUE(load_join_list());
  EXPECT_TRUE(has_joinfile);
  EXPECT_EQ(named("general").lastread, 42);
  // help stays -1 because its line began with "!", and quiet stays -1 because its line had no
  // number.
  EXPECT_EQ(named("help").lastread, -1);
  EXPECT_EQ(named("quiet").lastread, -1);
  EXPECT_EQ(named("Junk").lastread, 7);
  ASSERT_TRUE(save_join_list());
  // Saving writes only joined forums, with the configured spelling and in configuration order, so
  // "junk" comes back as "Junk" and the comment line is gone.
  EXPECT_EQ(joinfile_text(), "general 42\nJunk 7\n") << "configuration order, unknown forums dropped";
}

TEST_F(Join, WithoutAFileNothingChanges) {
  // The first load, with no file, sets the starting state; the second shows that a missing file
  // returns false, keeps a value set in memory and creates no file.
  load_join_list();
  named("help").lastread = 12;
  EXPECT_FALSE(load_join_list());
  EXPECT_FALSE(has_joinfile);
  EXPECT_EQ(named("help").lastread, 12);
  EXPECT_FALSE(joinfile_exists());
}

TEST_F(Join, ANewCallerStartsFromZero) {
  // Within one call a reload keeps what was set in memory; once login_time changes, the reload
  // treats it as a new call and help starts again from 0.
  load_join_list();
  named("help").lastread = 12;
  load_join_list();
  EXPECT_EQ(named("help").lastread, 12) << "the same call keeps what it read";
  call.login_time = 2000;  // the next call of this run
  load_join_list();
  EXPECT_EQ(named("help").lastread, 0);
}

TEST_F(Join, AFileThatCannotBeWrittenLeavesTheOldOne) {
  joinfile("general 5\n");
  load_join_list();
  named("help").lastread = 3;
  // Something in the way of the new file: it cannot be created.
  std::filesystem::create_directories(root + "/users/reader/join." + std::to_string(getpid()));
  // A directory under the name join.<pid> stops the new file from being made, so saving returns
  // false and the join file keeps its old text.
  EXPECT_FALSE(save_join_list());
  EXPECT_EQ(joinfile_text(), "general 5\n");
}

TEST_F(Join, SavingCreatesTheHomeDirectory) {
  // No join file or directory is laid down first, so saving must make the caller's directory
  // itself; only help stays joined, so the file holds that one line.
  named("help").lastread = 3;
  for (auto* n : {"general", "Junk", "private", "quiet"}) named(n).lastread = -1;
  ASSERT_TRUE(save_join_list());
  EXPECT_EQ(joinfile_text(), "help 3\n");
}

TEST_F(Join, ListNeverWritesTheFile) {
  articles("general", 100, 120);
  joinfile("general 500\n");
  select("help");
  // The stored 500 lies above high 120, so the listing shows the clamped count, 120 - 99 = 21 new,
  // while the file still says 500.
  ASSERT_TRUE(join("join list"));
  EXPECT_NE(seen().find("\nCurrently JOINED to newsgroups:\n\n    (21 new)    general\n"), std::string::npos);
  EXPECT_EQ(joinfile_text(), "general 500\n");
  EXPECT_EQ(cur_forum, &named("help")) << "the forum current before is current again";
}

TEST_F(Join, AnUnknownForumStillSavesTheList) {
  joinfile("# mine\ngeneral 5\n");
  // An unknown name prints the hint, yet the list is still saved, and the rewrite drops the
  // comment line the file had.
  ASSERT_TRUE(join("join nosuch"));
  EXPECT_NE(seen().find("\nnosuch ?\nType FORUMS for list.\n"), std::string::npos);
  EXPECT_EQ(joinfile_text(), "general 5\n");
}

TEST_F(Join, AddTogglesAndAsksBeforeUnjoining) {
  joinfile("general 5\n");
  // Keys: join help; name help again, which asks and is answered yes, so help is unjoined; name
  // general and answer n, so it stays; q leaves. The file ends as it began.
  type("add help\nadd help\nyes\nadd general\nn\nq\n");
  ASSERT_TRUE(join("join"));
  std::string out = seen();
  EXPECT_NE(out.find("\nJOINED to help\n"), std::string::npos);
  EXPECT_NE(out.find("\nCurrently joined. UNJOIN help ? "), std::string::npos);
  EXPECT_NE(out.find("\nCurrently joined. UNJOIN general ? "), std::string::npos);
  EXPECT_EQ(joinfile_text(), "general 5\n");
}

TEST_F(Join, FirstJoinPrejoinsTheNewForumsAndAsksOnce) {
  articles("general", 3, 4);
  // With no join file the first join offers to configure the new scan; answering n leaves without
  // writing a file.
  type("n\n");
  ASSERT_TRUE(join("join"));
  EXPECT_NE(seen().find("Configure your NEW scan? "), std::string::npos);
  EXPECT_FALSE(joinfile_exists()) << "no answer, no file";

  // Answering y prejoins the forums, "d help" with the next answer leaves help out, and q saves.
  // general has articles 3..4 and is stored as 2, one below its lowest, so both are new. Junk is
  // absent because of its /new=no.
  type("y\nd help\ny\nq\n");
  ASSERT_TRUE(join("join"));
  std::string out = seen();
  EXPECT_NE(out.find("    (2 new)    general\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Junk"), std::string::npos) << "a forum without /new is not joined";
  EXPECT_EQ(joinfile_text(), "general 2\nprivate 0\nquiet 0\n");
}

TEST_F(Join, WalkVisitsReadableJoinedForumsWithArticles) {
  articles("general", 1, 2);
  articles("Junk", 1, 1);
  articles("private", 1, 1);
  articles("quiet", 5, 6);
  joinfile("general 0\nhelp 0\nprivate 0\nquiet 0\n");
  load_join_list();
  // The walk goes on from cur_head in forum_table; clearing cur_forum and pointing cur_head at the
  // first entry starts it from the top.
  cur_forum = nullptr;
  cur_head = &forum_table[0];
  // Each step moves to the next joined, readable forum that has articles and returns true; help,
  // joined but empty, only produces a skip line on the way.
  ASSERT_TRUE(forum_walk(false));
  EXPECT_EQ(cur_forum, &named("general"));
  ASSERT_TRUE(forum_walk(false));
  EXPECT_EQ(cur_forum, &named("quiet")) << "help is empty, Junk not joined, private not readable";
  EXPECT_EQ(seen(), "(no messages) Skipping help..\n");
  // After quiet nothing is left, so the walk returns false and clears cur_forum.
  EXPECT_FALSE(forum_walk(true));
  EXPECT_EQ(cur_forum, nullptr);

  // Without a join file the "new" flag decides: Junk is left out.
  std::filesystem::remove(root + "/users/reader/join");
  // With no join file loaded, the forums are picked by their new flag rather than by lastread, and
  // the skip line reads differently.
  load_join_list();
  cur_forum = nullptr;
  cur_head = &forum_table[0];
  ASSERT_TRUE(forum_walk(true));
  ASSERT_TRUE(forum_walk(true));
  EXPECT_EQ(cur_forum, &named("quiet"));
  EXPECT_EQ(seen(), "-- No messages on help, skipping..\n");
}

TEST_F(Join, ScanWithoutJoinFileShowsNojoin) {
  write_file("text/nojoin", "Type JOIN first.\n");
  // With no join file the new command prints text/nojoin instead of scanning.
  ASSERT_TRUE(run([] { new_command(split_line("new")); }));
  EXPECT_NE(seen().find("Type JOIN first."), std::string::npos);
  EXPECT_FALSE(joinfile_exists());
}

TEST_F(Join, ScanOfEmptyForumsPrintsSkipLinesAndZeroCount) {
  // The scan's date is the system's clock, as every other date of the
  // account, not the host's.
  struct fake_clock {
    // The clock stays fixed for the test and is cleared by the destructor, even when an assertion
    // leaves the test early.
    fake_clock() { set_fake_time(800000000); }
    ~fake_clock() { clear_fake_time(); }
  } clock;
  joinfile("general 0\nhelp 0\n");
  select("help");
  ASSERT_TRUE(run([] { new_command(split_line("new")); }));
  // Both joined forums are empty, so each gets a skip line and the count of messages read is 0.
  EXPECT_EQ(seen(),
            "(no messages) Skipping general..\n"
            "(no messages) Skipping help..\n"
            "\n- 0 messages read -\n");
  // The forum selected before the scan is current again afterwards.
  EXPECT_EQ(cur_forum, &named("help"));
  // The scan stores its time in the account as now() converted to the form kept on disk.
  EXPECT_EQ(call.cur_user->pw_last_newscan, to_disk_time(now()));
  // With nothing read, the lastread values written back are unchanged.
  EXPECT_EQ(joinfile_text(), "general 0\nhelp 0\n");
}

TEST_F(Join, FastForumWithNothingNewIsOneLine) {
  articles("quiet", 1, 3);
  articles("help", 1, 1);
  // quiet has read up to its high of 3, so as a /fast forum it gets one skip line and no line
  // giving its highest number; help has one unread article and offers it, answered n.
  joinfile("quiet 3\nhelp 0\n");
  type("n\n");
  ASSERT_TRUE(run([] { new_command(split_line("n")); }));
  std::string out = seen();
  EXPECT_NE(out.find("(no new messages) Skipping quiet..\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("highest is 3"), std::string::npos);
  EXPECT_NE(out.find("(1 new message / begin reading at 1)"), std::string::npos);
}

TEST_F(Join, ScanNamingAForumStartsThere) {
  articles("general", 1, 2);
  articles("quiet", 1, 1);
  joinfile("general 0\nquiet 0\n");
  // quiet first (named), then the walk goes on after it: nothing is left.
  type("\n\n\n");
  // Naming a forum makes the scan start there. general lies before quiet, so it is never reached,
  // and quiet's lastread moves from 0 to 1.
  ASSERT_TRUE(run([] { new_command(split_line("new quiet")); }));
  std::string out = seen();
  EXPECT_EQ(out.find("general"), std::string::npos) << out;
  EXPECT_NE(out.find("\n- 1 message read -\n"), std::string::npos) << out;
  EXPECT_EQ(joinfile_text(), "general 0\nquiet 1\n");

  // A forum named is read even when it is not joined; the walk then goes
  // on from it.
  articles("help", 1, 1);
  // help is not in the join file, yet it is read; the file afterwards is unchanged, so reading a
  // forum by name does not join it.
  type("n\n\nn\n");
  ASSERT_TRUE(run([] { new_command(split_line("new help")); }));
  out = seen();
  EXPECT_NE(out.find("(1 new message / begin reading at 1)"), std::string::npos) << out;
  EXPECT_EQ(out.find("general"), std::string::npos) << "general comes before help";
  EXPECT_EQ(joinfile_text(), "general 0\nquiet 1\n");

  ASSERT_TRUE(run([] { new_command(split_line("new nosuch")); }));
  // An unknown name prints only the name and a question mark.
  EXPECT_EQ(seen(), "nosuch ?\n");
}

}  // namespace
