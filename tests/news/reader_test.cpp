// The news reader: the command keys, showing articles and the last-read
// rule, the keys typed at the more question, listing, searching, and the
// two styles of reading a forum.
#include <filesystem>

#include "app/call.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/message.h"
#include "reader_fixture.h"
#include "sections/news/article_store.h"
#include "sections/news/join.h"
#include "sections/news/reader.h"
#include "sections/news/reader_actions.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

// Each reader action appends a line here, so a test can compare what was asked for, in order,
// without posting, mailing or downloading.
std::vector<std::string> actions;

class Reader : public news_test {
 protected:
  void SetUp() override {
    news_test::SetUp();
    actions.clear();
    articles_read = 0;
    // All seven actions record instead of acting; TearDown puts back unavailable_reader_actions so
    // that no later test appends to this vector.
    reader_action = reader_actions{
        [] { actions.push_back("post"); },
        [](const std::string& t) { actions.push_back("followup " + t); },
        [] { actions.push_back("cancel " + current_source.path); },
        [](const std::string& d) { actions.push_back("mail " + d); },
        [](const std::string& d) { actions.push_back("forward " + d); },
        [](const std::string& a) { actions.push_back("write " + a); },
        [](const std::string& p) { actions.push_back("download " + p); },
    };
    forums("general\nhelp\nother\n");
    articles("general", 1, 10);
    // Removing article 4 leaves a gap inside 1..10 that the stepping keys must skip while the
    // range still reads 1-10.
    std::filesystem::remove(root + "/news/general/4");
    select("general");
    // Selecting, loading the join list and entering the forum follow the order the command
    // interpreter uses.
    load_join_list();
    enter_forum();
  }
  void TearDown() override {
    reader_action = unavailable_reader_actions();
    news_test::TearDown();
  }
  // Fails the test when the command waited for keys that were not typed, and returns whatever
  // outcome was set.
  reader_outcome cmd(const std::string& line) {
    reader_outcome o;
    EXPECT_TRUE(run([&] { o = reader_dispatch(line); })) << line << " waited for input";
    return o;
  }
};

TEST_F(Reader, CommandKeys) {
  using R = reader_result;
  // Each case sets currentarticle, runs one command line and checks result, new current article
  // and a piece of the output; an empty shows only checks that no article was displayed. For
  // example, from 3 an empty line lands on 5 because 4 is missing, and "-" from 5 lands on 3.
  struct {
    long from;  // currentarticle before
    const char* line;
    R result;
    long to;            // currentarticle after
    const char* shows;  // part of the output
  } cases[] = {
      {0, "-5", R::stay, 5, "\nPost: 5 of 10\nFrom: user5@junction\nSubject: Topic 5\n\nBody 5 line 1\n"},
      {0, "7", R::stay, 7, "Subject: Topic 7"},
      {0, "11", R::stay, 0, "Message out of range.\n"},
      {3, "", R::stay, 5, "Post: 5 of 10"},  // over the gap
      {3, "n", R::stay, 5, "Post: 5 of 10"},
      {10, "N", R::end_of_forum, 10, ""},
      {5, "-", R::stay, 3, "Post: 3 of 10"},  // back over the gap
      {2, "b", R::stay, 1, "Post: 1 of 10"},
      {1, "B", R::stay, 1, "At start.\n"},
      {6, "A", R::stay, 6, "Post: 6 of 10"},
      {6, "4", R::stay, 4, "Article 4 is not available.\n"},
      {6, "#", R::stay, 6, "general: ranges 1-10, Next/7"},
      {6, "Z", R::stay, 6, "Type ? for menu\n"},
      {6, "K", R::stay, 6, ""},
      {6, " x", R::stay, 6, ""},
      {6, ";", R::stay, 6, ""},
      {6, "+", R::leave_forum, 6, "No +!\n"},
      {6, "q", R::quit, 6, ""},
  };
  for (const auto& c : cases) {
    currentarticle = c.from;
    // Draining the output first leaves out holding only this command's text.
    seen();
    reader_outcome o = cmd(c.line);
    std::string out = seen();
    EXPECT_EQ(o.result, c.result) << "'" << c.line << "'";
    EXPECT_EQ(currentarticle, c.to) << "'" << c.line << "'";
    if (*c.shows)
      EXPECT_NE(out.find(c.shows), std::string::npos) << "'" << c.line << "': " << out;
    else
      EXPECT_EQ(out.find("Post:"), std::string::npos) << "'" << c.line << "': " << out;
  }
}

TEST_F(Reader, DisplayModes) {
  // Article 2 gets an extra X-Mailer header; load_header_flags must run after conf.ignore changes
  // for the ignore list to take effect, and runs again at the end to restore it.
  write_file("news/general/2", "From: a@b\nX-Mailer: ed\nSubject: Hello\n\nUryyb jbeyq\n");
  conf.ignore = {"X-Mailer"};
  load_header_flags();
  currentarticle = 2;
  cmd("X");
  std::string out = seen();
  EXPECT_NE(out.find("Hello world"), std::string::npos) << out;
  EXPECT_EQ(out.find("X-Mailer"), std::string::npos);
  // X shows the article with the ignored header hidden and a transformed body, and leaves
  // displaymode at 0, so v afterwards shows the text verbatim with every header.
  EXPECT_EQ(displaymode, 0) << "one article only";
  cmd("v");
  out = seen();
  EXPECT_NE(out.find("X-Mailer: ed"), std::string::npos);
  EXPECT_NE(out.find("Uryyb jbeyq"), std::string::npos);
  conf.ignore.clear();
  load_header_flags();
}

// lastread only rises: from 5, showing 3 keeps 5 and showing 8 gives 8; -1 marks a forum that is
// not joined and showing 9 keeps it at -1. articles_read counts all three shows.
TEST_F(Reader, ShowingRaisesLastReadOfJoinedForumsOnly) {
  named("general").lastread = 5;
  cmd("3");
  EXPECT_EQ(named("general").lastread, 5) << "never lowered";
  cmd("8");
  EXPECT_EQ(named("general").lastread, 8);
  named("general").lastread = -1;
  cmd("9");
  EXPECT_EQ(named("general").lastread, -1) << "not joined stays not joined";
  EXPECT_EQ(articles_read, 3);
}

TEST_F(Reader, KeysAtTheMoreQuestion) {
  articles("help", 1, 2, 30);
  select("help");
  enter_forum();
  terminal.page_length = 10;
  // Each key ends the display and returns as a key result holding its upper case form, with "7"
  // unchanged by toupper.
  for (const char* key : {"N", "7", "-", "v"}) {
    type(key);
    reader_outcome o = cmd("1");
    EXPECT_EQ(o.result, reader_result::key) << key;
    EXPECT_EQ(o.key, toupper(key[0])) << key;
    EXPECT_EQ(seen().find("line 12"), std::string::npos) << key << ": the display stopped";
  }
  type("Q");
  EXPECT_EQ(cmd("1").result, reader_result::stay) << "Q stops the display and is no command";
  // A blank and then return continue past each more question to the last line.
  type(" \n ");
  EXPECT_EQ(cmd("1").result, reader_result::stay);
  EXPECT_NE(seen().find("Body 1 line 30"), std::string::npos) << "blank and return go on";
}

// A bare L lists from the article after the current one by subject; "2 5 From:" skips the missing
// 4; "-9" means 9 to the end; numbers too large for a long fall outside the forum; from article 10
// nothing is left to list.
TEST_F(Reader, ListByHeader) {
  currentarticle = 7;
  cmd("L");
  EXPECT_EQ(seen(), "\n008: Topic 8\n009: Topic 9\n010: Topic 10\n");
  cmd("list 2 5 From:");
  EXPECT_EQ(seen(), "\n002: user2@junction\n003: user3@junction\n005: user5@junction\n");
  cmd("= -9 subject");
  EXPECT_EQ(seen(), "\n009: Topic 9\n010: Topic 10\n");
  cmd("L Bogus");
  EXPECT_EQ(seen(), "Use a valid header item, such as LIST SUBJECT etc.\n");
  cmd("L -9223372036854775808 -99999999999999999999");
  EXPECT_EQ(seen(), "\nEnd of messages.\nType \"LIST 1\" to list everything.\n") << "numbers beyond the forum";
  cmd("L 9 -9223372036854775808");
  EXPECT_EQ(seen(), "\n009: Topic 9\n010: Topic 10\n");
  currentarticle = 10;
  cmd("L");
  EXPECT_EQ(seen(), "\nEnd of messages.\nType \"LIST 1\" to list everything.\n");
}

TEST_F(Reader, ADigitAtTheListingsMoreQuestionStartsTheNextLine) {
  // A page of 3 lines makes the listing stop at the more question, where the typed digit is handed
  // back as the start of the next command line.
  terminal.page_length = 3;
  type("4");
  reader_outcome o = cmd("L 1");
  EXPECT_EQ(o.result, reader_result::key);
  EXPECT_EQ(o.key, '4');
  type("n");
  EXPECT_EQ(cmd("L 1").result, reader_result::stay);
}

TEST_F(Reader, SearchGoesOnAndForgetsAfterAFailure) {
  // Article 9 holds "Picnic" only in its Keywords header and body, so the upper case search shows
  // matching ignores case.
  write_file("news/general/9", "From: someone\nSubject: plans\nKeywords: Picnic\n\nbody text picnic\n");
  cmd("S PICNIC");
  EXPECT_EQ(currentarticle, 9);
  EXPECT_NE(seen().find("Searching for: PICNIC\n\nPost: 9 of 10"), std::string::npos);
  cmd("S");
  EXPECT_NE(seen().find("Searching for: PICNIC\nNot found.\n"), std::string::npos);
  EXPECT_EQ(currentarticle, 9);
  type("\n");
  // The empty line typed just before answers the "Search for: " question that appears because the
  // failed text was dropped.
  cmd("/");
  EXPECT_NE(seen().find("Search for: "), std::string::npos) << "the failed text is forgotten";
  cmd("s body");
  EXPECT_NE(seen().find("Not found."), std::string::npos) << "bodies are not searched";
  // "topic 1" first matches Topic 1, and repeating the search from 1 matches Topic 10 next.
  type("topic 1\n");
  cmd("s");
  EXPECT_EQ(currentarticle, 1);
  cmd("s");
  EXPECT_EQ(currentarticle, 10) << "the next match after 1";
}

TEST_F(Reader, CatchUpAndUnsubscribe) {
  // The join file marks general joined with lastread 2; "n" declines the catch-up, while "y"
  // raises lastread to 10 and leaves the forum.
  joinfile("general 2\n");
  load_join_list();
  enter_forum();
  type("n\n");
  EXPECT_EQ(cmd("c").result, reader_result::stay);
  EXPECT_NE(seen().find("Catch up ALL MESSAGES on general? "), std::string::npos);
  type("y\n");
  EXPECT_EQ(cmd("c").result, reader_result::leave_forum);
  EXPECT_EQ(currentarticle, 10);
  EXPECT_EQ(named("general").lastread, 10);

  select("help");
  enter_forum();
  type("y\n");
  EXPECT_EQ(cmd("catch").result, reader_result::leave_forum);
  // help has no join entry, so catching up leaves it at -1.
  EXPECT_EQ(named("help").lastread, -1) << "not joined: no entry";

  select("general");
  enter_forum();
  type("y\n");
  EXPECT_EQ(cmd("u").result, reader_result::leave_forum);
  EXPECT_NE(seen().find("Unsubscribe to general? "), std::string::npos);
  EXPECT_EQ(named("general").lastread, -1);
}

TEST_F(Reader, ActionsOfOtherModules) {
  cmd("P");
  cmd("F comp.misc");
  // With no article shown, M, w and cancel record nothing, while P and F always record.
  cmd("M");  // no article shown yet: nothing to answer
  cmd("w");
  cmd("cancel");
  EXPECT_EQ(actions, (std::vector<std::string>{"post", "followup comp.misc"}));

  write_file("news/general/3", "From: ann@x\nReply-To: ann@home\nSubject: s\n\nb\n");
  cmd("3");
  actions.clear();
  // A bare m answers the shown article's Reply-To address rather than its From address.
  cmd("m");
  cmd("m bob");
  cmd("forward carl");
  cmd("W notes");
  type("y\n");
  cmd("d");
  EXPECT_NE(seen().find("Download #3 via X protocol? "), std::string::npos);
  std::string path = root + "/news/general/3";
  EXPECT_EQ(actions, (std::vector<std::string>{"mail ann@home", "mail bob", "forward carl", "write notes",
                                               "download " + path}));
  actions.clear();
  // The cancel action receives the path of the article last shown, article 3.
  EXPECT_EQ(cmd("CANCEL").result, reader_result::stay);
  EXPECT_EQ(actions, (std::vector<std::string>{"cancel " + path}));
}

TEST_F(Reader, ReadStyleLeavesWithNAndPostsWithYes) {
  // N and + leave the forum; an empty line reads on.
  type("\nn\n");
  bool go_on = false;
  // read_forum(false) counts nine new articles because 4 is missing, reads article 1 on the empty
  // line and leaves on n.
  ASSERT_TRUE(run([&] { go_on = read_forum(false); }));
  EXPECT_TRUE(go_on);
  std::string out = seen();
  // Article 4 is gone: nine articles are new, whatever the numbers span.
  EXPECT_NE(out.find("\n[Newsgroup general]\n\n(9 new messages / begin reading at 1)\n\n[RET] 1-10, Quit: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Post: 1 of 10"), std::string::npos);

  // In the newscan style "10" reads article 10, "yes" at the post question records a post and q
  // stops, so read_forum returns false; the entry line counts 8 new because only 1 was read
  // before.
  type("10\nyes\nq\n");
  ASSERT_TRUE(run([&] { go_on = read_forum(true); }));
  EXPECT_FALSE(go_on) << "Q stops";
  out = seen();
  EXPECT_NE(out.find("(8 new messages / begin reading at 2)"), std::string::npos) << "1 was read";
  EXPECT_NE(out.find("Qs> Post here? "), std::string::npos);
  EXPECT_EQ(actions, std::vector<std::string>{"post"});
}

TEST_F(Reader, ScanStyleQuestionKeys) {
  articles("help", 1, 3);
  articles("other", 5, 6);
  // G goes to another forum and asks about it; ? shows the menu; an
  // unknown key asks again; N goes on.
  type("x?Gother\nN");
  bool go_on = false;
  ASSERT_TRUE(run([&] { go_on = scan_forum(); }));
  EXPECT_TRUE(go_on);
  std::string out = seen();
  EXPECT_NE(out.find("-- 9 new messages in general, read now? \nType ? for menu.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nGoto newsgroup: "), std::string::npos);
  EXPECT_NE(out.find("-- 2 messages in other, read now? "), std::string::npos) << "articles 5 and 6" << out;
  EXPECT_EQ(cur_forum, &named("other"));

  // A forum read before is offered with its new count.
  named("other").lastread = 5;
  select("general");
  type("gother\nn");
  ASSERT_TRUE(run([&] { go_on = scan_forum(); }));
  EXPECT_NE(seen().find("-- 1 new messages in other, read now? "), std::string::npos);

  // Return reads the first new article; at the article prompt Q leaves
  // the forum (go on), at the question Q stops.
  select("help");
  // Return reads the first new article of help; Q at the article prompt leaves the forum but
  // scan_forum still returns true, while q at the question makes it return false.
  type("\rQ");
  ASSERT_TRUE(run([&] { go_on = scan_forum(); }));
  EXPECT_TRUE(go_on);
  out = seen();
  EXPECT_NE(out.find("Post: 1 of 3"), std::string::npos) << out;
  EXPECT_NE(out.find("End of article 1 (of 3) What next?"), std::string::npos) << out;
  type("q");
  ASSERT_TRUE(run([&] { go_on = scan_forum(); }));
  EXPECT_FALSE(go_on);
}

TEST_F(Reader, ScanStyleArticlePrompt) {
  // A digit starts a command line; blank is next; ":" takes a whole line;
  // "-" is executed as it is; the last article says DONE.
  type(" 9\n-:#\nq");
  ASSERT_TRUE(run([] { scan_forum(); }));
  std::string out = seen();
  EXPECT_NE(out.find("Post: 1 of 10"), std::string::npos);
  EXPECT_NE(out.find("Post: 9 of 10"), std::string::npos);
  EXPECT_NE(out.find("Post: 8 of 10"), std::string::npos);
  EXPECT_NE(out.find("general: ranges 1-10, Next/9"), std::string::npos) << out;

  select("general");
  // L at the article prompt lists the rest by subject, and 10 then shows the last article, which
  // says DONE.
  type("L");
  type("10\nq");
  ASSERT_TRUE(run([] { scan_forum(); }));
  out = seen();
  EXPECT_NE(out.find("\n010: Topic 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(DONE) End of article 10, What next?"), std::string::npos) << out;
}

TEST_F(Reader, ReadCommandComesBackWhereItStarted) {
  select("help");  // empty
  // help has no articles, and a name that matches no forum leaves help current.
  ASSERT_TRUE(run([] { read_command(split_line("read")); }));
  EXPECT_EQ(seen(), "\nNo messages on help..\n");
  ASSERT_TRUE(run([] { read_command(split_line("read nosuch")); }));
  EXPECT_EQ(seen(), "\nnosuch ?\nType * for a list.\n");
  EXPECT_EQ(cur_forum, &named("help"));

  // No join file: the walk follows the "new" flags and the list is not
  // written.
  type("q\n");
  ASSERT_TRUE(run([] { read_command(split_line("r general")); }));
  EXPECT_EQ(cur_forum, &named("general")) << "a readable forum stays current";
  EXPECT_FALSE(joinfile_exists());

  joinfile("general 0\nother 0\n");
  articles("other", 1, 1);
  // The typed keys read article 10 of general, move on to other's single article and quit, so the
  // join file saves lastread 10 and 1 and other stays current.
  type("10\n\nn\n\nq\n");
  ASSERT_TRUE(run([] { read_command(split_line("r")); }));
  EXPECT_NE(seen().find("- End messages -\n"), std::string::npos);
  EXPECT_EQ(joinfile_text(), "general 10\nother 1\n");
  EXPECT_EQ(cur_forum, &named("other"));
}

}  // namespace
