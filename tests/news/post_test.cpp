// Posting: storing in LOCAL forums with the keep limit, crossposting and
// its refusals, the hand-over to the news transport (once per posting),
// spies, anonymous and moderated postings, followups and cancels; and many
// nodes posting into one forum at the same moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/headers.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "platform/file_share.h"
#include "platform/sha256.h"
#include "reader_fixture.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/cancel_lock.h"
#include "sections/news/join.h"
#include "sections/news/post.h"
#include "sections/news/reader.h"
#include "sections/news/reader_actions.h"
#include "term/line_input.h"

namespace {

namespace fs = std::filesystem;

// Tests posting from the news reader. post_article stores the article in LOCAL forums, expires
// what lies past /keep, and hands network postings to the news transport, the command named in
// extern/_system, once per posting. Crossposting, refusals, spies, anonymous and moderated forums,
// followups and cancels with Cancel-Lock are covered as well. The Posting fixture gives the caller
// posting rights and a shell hook that queues each article; Followups and Cancels build on it.
// Forked processes act as other nodes or the transport, and the tests check that article numbers
// stay unique. mailed collects the addresses given to the mail-reply action.
std::vector<std::string> mailed;

// Sets up a caller allowed to post both locally and to Usenet, a limit table, From formats and a
// hook as transport, and resets the globals the posting code keeps between tests.
class Posting : public news_test {
 protected:
  void SetUp() override {
    news_test::SetUp();
    pwrec& u = *call.cur_user;
    // The identity appears in parentheses after the login name, as in "reader (Rea Der)".
    strcpy(u.pw_identity, "Rea Der");
    setpwflag(u, "Post on local forums", true);
    setpwflag(u, "Post to Usenet newgroups", true);
    call.level_class = 5;
    // The limit is looked up by level class: class 1 allows 3 postings a call, and class 5, used
    // by most tests, allows 4.
    conf.posts = {0, 3, 3, 3, 3, 4, 4, 5, 6, 9};
    conf.news = "%A (%W)";
    conf.netnews = "%A@%n (%W)";
    conf.node = "junction";
    conf.buflines = 256;
    conf.wordwrap = 72;
    conf.maxquote = 150;
    conf.quote = ">";
    conf.exit = 0;
    // A hand-over that was tried sets conf.exit to this value, so the tests read 10 as "the
    // transport was called" and 0 as "not called".
    conf.queued = 10;
    conf.backbone = "backbone.example";
    conf.paths.data = root + "/system/data";
    conf.paths.extern_dir = root + "/extern";
    // The second line is a counter the tests watch. One local posting moves it from 1 to 2, and a
    // crossposting to a and two network forums moves it to 3. A failed posting leaves it at 1.
    write_file("system/data", "1\n1\n\n");
    // The hook writes its standard input as the next numbered file under queue and appends its
    // first argument to hook-args, so queue/1 is the first article handed over.
    write_file("bin/news-hook",
               "#!/bin/sh\n"
               "q=" +
                   root +
                   "/queue\n"
                   "mkdir -p $q\n"
                   "n=$(ls $q | wc -l)\n"
                   "cat > $q/$((n + 1))\n"
                   "echo \"$1\" >> " +
                   root + "/hook-args\n");
    chmod((root + "/bin/news-hook").c_str(), 0755);
    // %i becomes the path of the article file handed over, users/reader/_article, as hook-args
    // shows.
    write_file("extern/_system", "news /command=\"" + root + "/bin/news-hook %i\"\n");
    // The line buffer, the anonymous flag, the header tables and remembered state outlive a test,
    // so each test starts them empty.
    linebuffer = line_buffer{};
    anonymousflag = false;
    mailed.clear();
    // Only the mail-reply action is provided, and it records each address rather than sending
    // anything.
    reader_action = unavailable_reader_actions();
    reader_action.mail_reply = [](const std::string& d) { mailed.push_back(d); };
    posting_seam = posting_seams{};
    load_header_flags();
    clear_headers();
    forget_remembered();
  }
  void TearDown() override {
    // Cancels installs a cancel action; resetting here keeps it out of later tests.
    reader_action = unavailable_reader_actions();
    news_test::TearDown();
  }

  // Post with the keys typed; the number of forums stored in (-1 when the
  // posting waited for more keys).
  int post(const std::string& targets, const std::string& keys) {
    type(keys);
    int stored = -1;
    // If run does not finish, the posting was left waiting for keys and -1 is returned.
    if (!run([&] { stored = post_article(targets, false); })) return -1;
    return stored;
  }
  std::string text(const std::string& relative) {
    std::ifstream in(root + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& relative) { return fs::exists(root + "/" + relative); }
  std::vector<long> numbers(const std::string& forum) {
    // Listings are cached, so they are forgotten first and the numbers come from the directory.
    forget_article_listings();
    return article_numbers(root + "/news/" + forum);
  }
  int queued() {
    // Each hand-over leaves one file in queue, so the number of files is the number of hand-overs.
    if (!exists("queue")) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(root + "/queue"), fs::directory_iterator()));
  }
};

TEST_F(Posting, StoresTheNextArticleAndExpiresBeyondKeep) {
  // general keeps 3 articles; writers keeps 2 but has /expire.
  forums("general /keep=3\nwriters /keep=2 /expire\n");
  articles("general", 5, 7);
  articles("writers", 1, 3);
  select("general");
  // The posting takes 8, one past high; with keep=3, article 5 goes, which leaves 6..8 and a low
  // of 6.
  EXPECT_EQ(post("", "Hello there\nline one\nline two\n/s\n"), 1);
  EXPECT_EQ(numbers("general"), (std::vector<long>{6, 7, 8}));
  EXPECT_EQ(named("general").low, 6);
  EXPECT_EQ(named("general").high, 8);
  std::string article = text("news/general/8");
  // The stored header starts with Subject, then From in the local format, then a generated
  // Message-ID.
  EXPECT_EQ(article.find("Subject: Hello there\nFrom: reader (Rea Der)\nMessage-ID: <"), 0u) << article;
  EXPECT_NE(article.find("\n\nline one\nline two\n"), std::string::npos);
  EXPECT_NE(seen().find("Message posted.\n"), std::string::npos);
  EXPECT_EQ(text("system/data"), "1\n2\n\n");
  EXPECT_EQ(call.posts, 1);
  EXPECT_EQ(call.cur_user->pw_posts, 1);
  EXPECT_EQ(conf.exit, 0);  // nothing was queued

  select("writers");  // marked expire: nothing goes
  EXPECT_EQ(post("", "Kept\ntext\n/s\n"), 1);
  // Four articles remain although keep is 2.
  EXPECT_EQ(numbers("writers"), (std::vector<long>{1, 2, 3, 4}));
  EXPECT_EQ(call.posts, 2);
}

TEST_F(Posting, CrosspostingHandsOverOnce) {
  // a answers to the alias first; b and c are network forums, and c is /hush.
  forums("a /alias=first\nb /type=usenet\nc /type=usenet /hush\n");
  articles("a", 1, 1);
  select("a");
  // An alias is written as the forum's name; a group not carried here
  // stays in "Newsgroups" for the network.
  EXPECT_EQ(post("first b, c elsewhere.group", "Crossing\nTo three forums.\n/s\n"), 3);
  EXPECT_EQ(numbers("a"), (std::vector<long>{1, 2}));
  // A single hand-over carries the whole crossposting, naming every group.
  EXPECT_EQ(queued(), 1);
  std::string sent = text("queue/1");
  EXPECT_NE(sent.find("Newsgroups: a,b,c,elsewhere.group\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Path: reader\n"), std::string::npos);
  EXPECT_NE(sent.find("From: reader@junction.UUCP (Rea Der)\n"), std::string::npos);  // several destinations
  EXPECT_NE(sent.find("\n\nTo three forums.\n"), std::string::npos);
  EXPECT_NE(text("news/a/2").find("Newsgroups: a,b,c,elsewhere.group\n"), std::string::npos);
  std::string out = seen();
  EXPECT_NE(out.find("\nelsewhere.group ?\n"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '('), 1) << out;  // one queue line
  EXPECT_NE(out.find("           (Queued for outgoing newsfeed)\n"), std::string::npos);
  // A hand-over was tried, so exit holds conf.queued.
  EXPECT_EQ(conf.exit, 10);
  EXPECT_EQ(text("system/data"), "1\n3\n\n");  // a and the hand-over
  // The article file given to the hook is removed afterwards.
  EXPECT_FALSE(exists("users/reader/_article"));
  EXPECT_EQ(cur_forum, &named("c"));  // the last forum named stays current
}

TEST_F(Posting, AForumNamedTwiceIsOneTarget) {
  forums("a /alias=first\nb /type=local\n");
  articles("a", 1, 1);
  select("a");
  // "a", its alias, a capitalised spelling and a repeat all name one forum, so one article is
  // stored and Newsgroups lists a once.
  EXPECT_EQ(post("a first A a", "Once\nOnly once.\n/s\n"), 1);
  EXPECT_EQ(numbers("a"), (std::vector<long>{1, 2}));
  EXPECT_NE(text("news/a/2").find("Newsgroups: a\n"), std::string::npos) << text("news/a/2");
  // Names not carried here are merged ignoring case, keeping the first spelling. The alias is
  // written as "a", and the order of first mention gives "b,a.far,a".
  EXPECT_EQ(post("b a.far b A.FAR first", "Twice\nTwo forums.\n/s\n"), 2);
  EXPECT_EQ(numbers("a"), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(numbers("b"), (std::vector<long>{1}));
  EXPECT_NE(text("news/b/1").find("Newsgroups: b,a.far,a\n"), std::string::npos) << text("news/b/1");
  EXPECT_EQ(call.posts, 2);
}

TEST_F(Posting, WarnAskedHeadersDistributionAndHush) {
  write_file("text/warning", "Mind your manners here.\n");
  // quiet shows the /warn file before the headers and asks for Keywords, then Summary, written
  // with a capital. It sets Distribution from /dist and, being /hush, prints no queue line.
  forums("quiet /type=usenet /hush /dist=local /ask=Keywords,summary /warn=" + root + "/text/warning\n");
  select("quiet");
  // Keys: the subject, the Keywords answer, the Summary answer, one text line, then /s to save.
  EXPECT_EQ(post("", "Polite\nkind words\nin short\ntext\n/s\n"), 1);
  std::string out = seen();
  EXPECT_NE(out.find("Mind your manners here.\n\nSubject: Polite\nKeywords: kind words\nSummary: in short\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("(Queued"), std::string::npos);  // hush
  std::string sent = text("queue/1");
  EXPECT_NE(sent.find("Keywords: kind words\nSummary: in short\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Distribution: local\n"), std::string::npos);
  EXPECT_NE(sent.find("From: reader@junction.UUCP (Rea Der)\n"), std::string::npos);  // a network forum
  // The hook got the article file's path as its one argument.
  EXPECT_EQ(text("hook-args"), root + "/users/reader/_article\n");
}

TEST_F(Posting, RefusalsStopBeforeAnythingIsAsked) {
  // m is moderated, s is /solo, and locked needs level 9 to post.
  forums("a\nm /mod=mod@example.org\ns /solo\nlocked /post=9\n");
  select("a");
  // Each row gives targets, level class and the exact output. No keys are typed, so a return of 0
  // with only this text shows the refusal came before any prompt.
  struct {
    const char* targets;
    int level_class;
    const char* shown;
  } cases[] = {
      {"a m", 5, "\nCan't crosspost into m.\n"},
      {"s,a", 5, "\nCan't crosspost into s.\n"},
      {"zz yy", 5, "\nzz ?\n\nyy ?\nNo valid newsgroups.\n"},
      {"locked", 5, "\nNeed level 9 to POST on locked.\n"},
      {"", 0, "\nYou post too much, limit of 0.\n"},
  };
  // The limits a static file without a "posts" line gives.
  settings ours = conf;
  // read_static_file replaces the whole configuration, so the test keeps its own and takes only
  // the posts table the defaults produce, under which class 0 may post 0 times.
  write_file("defaults", "kobble: /x\nuser: /x/users\nforums: local\nnode: testbox\n");
  read_static_file(root + "/defaults");
  ours.posts = conf.posts;
  conf = ours;
  for (const auto& c : cases) {
    call.level_class = c.level_class;
    select("a");
    seen();
    EXPECT_EQ(post(c.targets, ""), 0) << c.targets;
    EXPECT_EQ(seen(), c.shown) << c.targets;
  }
  call.level_class = 5;
  // With the local-posting flag off, the caller is refused before any limit is checked.
  setpwflag(*call.cur_user, "Post on local forums", false);
  EXPECT_EQ(post("", ""), 0);
  EXPECT_EQ(seen(), "\nYou are not authorized to POST.\n");
  EXPECT_EQ(call.posts, 0);
}

TEST_F(Posting, TheLimitCountsThisCallsPostings) {
  forums("a\n");
  select("a");
  call.level_class = 1;  // three postings
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post("", "S\nx\n/s\n"), 1);
  // The fourth try in the same call is refused before any prompt.
  EXPECT_EQ(post("", ""), 0);
  EXPECT_NE(seen().find("You post too much, limit of 3."), std::string::npos);
}

TEST_F(Posting, NothingIsStoredWithoutASubjectOrText) {
  forums("a\n");
  select("a");
  EXPECT_EQ(post("", "\n"), 0);           // no subject
  EXPECT_EQ(post("", "   \n"), 0);        // blanks are no subject
  EXPECT_EQ(post("", "Topic\n/s\n"), 0);  // no text
  EXPECT_EQ(post("", "Topic\nx\n/q\n"), 0);
  // None of these attempts stored anything or counted as a posting.
  EXPECT_TRUE(numbers("a").empty());
  EXPECT_EQ(text("system/data"), "1\n1\n\n");
  EXPECT_EQ(call.posts, 0);
}

TEST_F(Posting, SpiesKeepACopy) {
  // kept has /spy=+, sent has /spy=archive, and archive is a plain local forum.
  forums("kept /type=usenet /spy=+\nsent /type=usenet /spy=archive\narchive\n");
  select("kept");
  // With /spy=+ the posting is only stored in kept: nothing is queued and exit stays 0.
  EXPECT_EQ(post("", "Local only\nstays here\n/s\n"), 1);
  EXPECT_EQ(numbers("kept"), (std::vector<long>{1}));
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(seen().find("(Queued"), std::string::npos);
  EXPECT_EQ(conf.exit, 0);

  select("sent");
  // With /spy=archive the posting is handed over and a copy lands in archive, still naming sent in
  // Newsgroups; the current forum does not move to archive.
  EXPECT_EQ(post("", "Watched\ncopied\n/s\n"), 1);
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(numbers("archive"), (std::vector<long>{1}));
  EXPECT_NE(text("news/archive/1").find("Newsgroups: sent\n"), std::string::npos);
  EXPECT_EQ(cur_forum, &named("sent"));
}

TEST_F(Posting, ATransportThatFailsCountsNothing) {
  forums("b /type=usenet\n");
  select("b");
  // This hook reads the article and exits with 1.
  write_file("bin/refusing-hook", "#!/bin/sh\ncat >/dev/null\nexit 1\n");
  chmod((root + "/bin/refusing-hook").c_str(), 0755);
  // No hook, a hook that cannot start, a hook that refuses the article.
  const std::string systems[] = {"", "news /command=\"/nonexistent/transport %i\"\n",
                                 "news /command=\"" + root + "/bin/refusing-hook %i\"\n"};
  for (const std::string& system : systems) {
    write_file("extern/_system", system);
    conf.exit = 0;
    // Each failure stores nothing, prints the transport message and never "Message posted.", yet
    // still sets exit because a hand-over was tried.
    EXPECT_EQ(post("", "Lost\ntext\n/s\n"), 0) << system;
    std::string out = seen();
    EXPECT_NE(out.find("The article could not be handed to the news transport.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Message posted."), std::string::npos);
    EXPECT_EQ(conf.exit, 10);  // a hand-over was tried
  }
  // No posting is counted, the data counter is unchanged and the article file is removed.
  EXPECT_EQ(call.posts, 0);
  EXPECT_EQ(text("system/data"), "1\n1\n\n");
  EXPECT_FALSE(exists("users/reader/_article"));
}

TEST_F(Posting, AWriteThatFailsCountsNothing) {
  write_file("blocked", "a file where the forum's directory should be\n");
  // The forum's directory would lie below a regular file, so it cannot be made; the failed write
  // is logged to system/errors and nothing is counted.
  forums("a /dir=" + root + "/blocked/a\n");
  select("a");
  EXPECT_EQ(post("", "Nowhere\ntext\n/s\n"), 0);
  EXPECT_NE(text("system/errors").find("write text"), std::string::npos);
  EXPECT_EQ(call.posts, 0);
  EXPECT_EQ(text("system/data"), "1\n1\n\n");
}

TEST_F(Posting, AnonymousPostings) {
  forums("open /anon=3\nclosed\n");
  select("open");
  write_file("system/events", "");
  setpwflag(*call.cur_user, "Can post anonymously", false);
  // Keys: subject, one text line, "/" then "S A" to save anonymously. The account lacks the flag,
  // so it asks whether to continue, and n drops the posting.
  EXPECT_EQ(post("", "Secret\nwho am I\n/\nS A\nn\n"), 0);  // the account may not
  EXPECT_NE(seen().find("Can't save anonymous on open.. Continue? "), std::string::npos);
  EXPECT_TRUE(numbers("open").empty());

  setpwflag(*call.cur_user, "Can post anonymously", true);
  // With the flag the same keys store the posting as anonymous@junction, with the login name
  // nowhere in it, and log an event with the article number and forum.
  EXPECT_EQ(post("", "Secret\nwho am I\n/\nS A\n"), 1);
  std::string article = text("news/open/1");
  EXPECT_NE(article.find("From: anonymous@junction\n"), std::string::npos) << article;
  EXPECT_EQ(article.find("reader"), std::string::npos) << article;
  EXPECT_NE(text("system/events").find("Anonymous Post 1 on open"), std::string::npos);

  select("closed");  // anon 10: nobody; saying yes posts under the caller's name
  // The y answers the continue question, so the posting is saved in closed under the caller's own
  // From.
  EXPECT_EQ(post("", "Not so secret\ntext\n/\nS A\ny\n"), 1);
  EXPECT_NE(text("news/closed/1").find("From: reader (Rea Der)\n"), std::string::npos);
}

TEST_F(Posting, ModeratedForumsTakeLetters) {
  // rec.humor's /mod=+ builds the moderator's address from the forum name and conf.backbone; funny
  // names an address outright.
  forums("a\nrec.humor /mod=+\nfunny /mod=funny@example.org\n");
  std::vector<std::string> letters;
  select("rec.humor");
  EXPECT_EQ(post("", ""), 0);
  EXPECT_NE(seen().find("\nTo: rec-humor@backbone.example\n"), std::string::npos);

  // The lambda captures nothing and reaches the local vector through this static pointer.
  static std::vector<std::string>* sent;
  sent = &letters;
  posting_seam.send_letter = [](const std::string& address, bool) { sent->push_back(address); };
  select("funny");
  // With no keys typed, posting into funny sends one letter to its address and stores nothing.
  EXPECT_EQ(post("", ""), 0);
  EXPECT_EQ(letters, (std::vector<std::string>{"funny@example.org"}));
  write_file("text/moderate", "Postings here go to the moderator. Go on?\n");
  // With text/moderate present the caller is asked first, and n sends no letter.
  EXPECT_EQ(post("", "n\n"), 0);
  EXPECT_EQ(letters.size(), 1u);
}

class Followups : public Posting {
 protected:
  void SetUp() override {
    // Each followup test starts in forum a, entered, with article 1 from ann.
    Posting::SetUp();
    forums("a\nb /type=usenet\n");
    article("a", 1,
            "From: ann@elsewhere\nSubject: Question\nMessage-ID: <q1@elsewhere>\nNewsgroups: a\n\nWhat now?\n");
    select("a");
    enter_forum();
  }
  // Read article 1 with this extra header, then follow up with keys.
  bool followup(const std::string& header, const std::string& keys, const std::string& targets = "") {
    // Article 1 is rewritten with the extra header, and the cached listing is dropped so
    // show_article reads the new text.
    article("a", 1,
            "From: ann@elsewhere\nSubject: Question\nMessage-ID: <q1@elsewhere>\nNewsgroups: a\n" + header +
                "\nWhat now?\n");
    forget_article_listings();
    type(keys);
    return run([&] {
      show_article(1);
      followup_article(targets);
    });
  }
};

TEST_F(Followups, QuoteAndReference) {
  // "S" saves the followup as offered, and it takes number 2.
  ASSERT_TRUE(followup("", "S\n"));
  EXPECT_EQ(numbers("a"), (std::vector<long>{1, 2}));
  std::string answer = text("news/a/2");
  EXPECT_NE(answer.find("Newsgroups: a\nSubject: Re: Question\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("References: <q1@elsewhere>\n"), std::string::npos);
  EXPECT_EQ(answer.find("In-Reply-To"), std::string::npos);
  // The quote is opened by the author's address, and each quoted line starts with conf.quote.
  EXPECT_NE(answer.find("\n\nann@elsewhere writes:\n\n> What now?\n\n"), std::string::npos) << answer;
}

TEST_F(Followups, TheArticleDecidesWhereAnswersGo) {
  // "Followup-To: poster" sends the answer by mail to the From address once the caller says y.
  ASSERT_TRUE(followup("Followup-To: poster\n", "y\n"));
  EXPECT_EQ(mailed, (std::vector<std::string>{"ann@elsewhere"}));
  // With "Sender", Reply-To wins over From.
  ASSERT_TRUE(followup("Followup-To: Sender\nReply-To: ann@home\n", "y\n"));
  EXPECT_EQ(mailed.back(), "ann@home");
  // /dev/null, in any case, refuses the followup.
  ASSERT_TRUE(followup("Followup-To: /DEV/NULL\n", ""));
  EXPECT_NE(seen().find("Can't followup.\n"), std::string::npos);
  // A Followup-To naming another forum asks first, and n leaves without posting.
  ASSERT_TRUE(followup("Followup-To: b\n", "n\n"));
  EXPECT_NE(seen().find("Direct followup to b? n"), std::string::npos);
  // y and then S post into b: one hand-over and nothing new in a.
  ASSERT_TRUE(followup("Followup-To: b\n", "y\nS\n"));
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(numbers("a"), (std::vector<long>{1}));
  EXPECT_EQ(cur_forum, &named("a"));  // back where the caller reads

  // With maxquote 3, an article of four text lines is refused as too long to quote.
  conf.maxquote = 3;
  article("a", 1, "From: ann@elsewhere\nSubject: Long\n\n1\n2\n3\n4\n");
  ASSERT_TRUE(run([&] {
    show_article(1);
    followup_article("");
  }));
  EXPECT_NE(seen().find("Message too long to followup.\n"), std::string::npos);
}

class Cancels : public Posting {
 protected:
  void SetUp() override {
    Posting::SetUp();
    // The reader reaches cancel_article on "CAN" only through this action.
    reader_action.cancel = cancel_article;
    // Cancelling a network article sends a control message only while a forum named control
    // exists.
    forums("a\nb /type=usenet\ncontrol /type=usenet\n");
  }
  reader_outcome cancel(const std::string& forum, long n, const std::string& keys) {
    // Shows article n in the forum, dispatches "CAN" with the keys typed, and returns the reader
    // outcome.
    select(forum);
    enter_forum();
    type(keys);
    reader_outcome o;
    EXPECT_TRUE(run([&] {
      currentarticle = n;
      show_article(n);
      o = reader_dispatch("CAN");
    }));
    return o;
  }
};

TEST_F(Cancels, TheOnlyArticleOfALocalForum) {
  article("a", 4, "From: reader (Rea Der)\nSubject: Oops\n\nnever mind\n");
  write_file("system/events", "");
  reader_outcome o = cancel("a", 4, "y\n");
  // With its only article gone, the reader leaves the forum; high drops to 0 and the current
  // article and its file are cleared.
  EXPECT_EQ(o.result, reader_result::leave_forum);
  EXPECT_NE(seen().find("\nFrom: reader (Rea Der)\nSubject: Oops\n\nCancel 4 on a? y"), std::string::npos);
  EXPECT_FALSE(exists("news/a/4"));
  EXPECT_EQ(named("a").high, 0);
  EXPECT_EQ(currentarticle, 0);
  EXPECT_TRUE(current_article_file.empty());
  EXPECT_NE(text("system/events").find("Cancel 4 on a"), std::string::npos);
  EXPECT_EQ(queued(), 0);  // LOCAL: no control message
}

// The listing kept in memory and the one saved for the next call follow
// every change to a forum: another node's posting, the transport adding
// above the highest and into a gap below it, and a cancel. What they say
// is what a fresh look at the directory says.
TEST_F(Cancels, KeptListingsFollowOtherNodesTheTransportAndCancels) {
  std::string dir = root + "/news/a";
  // Articles 1..40 with 10 removed, a gap the transport fills later.
  articles("a", 1, 40, 0);
  fs::remove(dir + "/10");
  // The directory's time is set far in the past, so a listing taken now is old enough to be kept.
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
  select("a");
  auto fresh = [&] {
    std::vector<long> v;
    for (const auto& e : fs::directory_iterator(dir))
      if (long n = article_number_of(e.path().filename().c_str()); n > 0) v.push_back(n);
    std::sort(v.begin(), v.end());
    return v;
  };
  // The clock moves past the directory's last change, as it has by the
  // time anyone looks: a listing taken then is kept.
  auto settle = [&] {
    struct stat st {};
    timespec now{};
    // Polls up to 1000 times, a millisecond apart, until the real-time clock is strictly past the
    // directory's modification time.
    for (int i = 0; i < 1000; ++i) {
      stat(dir.c_str(), &st);
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > st.st_mtim.tv_sec || (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec > st.st_mtim.tv_nsec))
        return;
      usleep(1000);
    }
  };
  // Checks three views against a fresh read of the directory: this process's listing, high after a
  // scan, and a child that forgot every listing and relies on what was saved for the next call.
  auto both_follow = [&](const char* after) {
    SCOPED_TRACE(after);
    settle();
    EXPECT_EQ(article_numbers(dir), fresh()) << "this call";
    current_store->scan();
    EXPECT_EQ(named("a").high, fresh().back());
    pid_t pid = fork();  // the next call: a new process with nothing in memory
    if (pid == 0) {
      forget_article_listings();
      _exit(article_numbers(dir) == fresh() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the next call";
  };
  both_follow("first listing");

  // The child forgets the listings and stores one article, which must get 41.
  pid_t pid = fork();  // another node posts
  if (pid == 0) {
    forget_article_listings();
    draft d;
    set_header(d.headers, h_subject, "from node 2");
    d.lines = {"text"};
    _exit(store_in_forum("a", d) == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(exists("news/a/41"));
  both_follow("another node posted");

  // Articles written straight into the directory, above high, into the gap at 10, and added then
  // removed at 45.
  articles("a", 42, 44, 0);
  both_follow("the transport added above");
  articles("a", 10, 10, 0);
  both_follow("the transport filled a gap");
  articles("a", 45, 45, 0);
  fs::remove(dir + "/45");
  both_follow("the transport added and cancelled the top");

  // A cancel by the reader, then removal of the lowest article as expiry would.
  article("a", 30, "From: reader (Rea Der)\nSubject: Oops\n\nnever mind\n");
  cancel("a", 30, "y\n");
  ASSERT_FALSE(exists("news/a/30"));
  both_follow("a cancel");
  fs::remove(dir + "/1");
  both_follow("an expiry");
}

TEST_F(Cancels, OnlyTheAuthorOrTheSysop) {
  struct {
    const char* from;
    bool own;
  } cases[] = {
      {"reader (Rea Der)", true},      {"Reader@junction (Rea Der)", true}, {"Rea Der <reader@junction>", true},
      {"reader@elsewhere.org", false}, {"readers (Other)", false},          {"bobreader@junction", false},
      {"anonymous@junction", false},
  };
  for (const auto& c : cases) {
    article("a", 1, std::string("From: ") + c.from + "\nSubject: S\n\nx\n");
    article("a", 2, "From: x\nSubject: T\n\ny\n");
    // Own articles bring a question, answered n; others get a refusal containing "silly"; article
    // 1 stays either way.
    cancel("a", 1, c.own ? "n\n" : "");
    std::string out = seen();
    EXPECT_EQ(out.find("silly") == std::string::npos, c.own) << c.from << out;
    EXPECT_TRUE(exists("news/a/1"));
  }
  // In sysop mode an article from someone else is cancelled.
  call.sysop_mode = true;
  cancel("a", 1, "y\n");
  EXPECT_FALSE(exists("news/a/1"));
}

TEST_F(Cancels, NetworkArticlesGetAControlMessage) {
  article("b", 7, "From: reader@junction (Rea Der)\nSubject: Typo\nNewsgroups: b\nMessage-ID: <t7@junction>\n\nx\n");
  article("b", 8, "From: ann@elsewhere\nSubject: Other\n\ny\n");
  reader_outcome o = cancel("b", 7, "y\n");
  // Article 8 remains, so the reader stays in the forum.
  EXPECT_EQ(o.result, reader_result::stay);
  EXPECT_FALSE(exists("news/b/7"));
  ASSERT_EQ(queued(), 1);
  std::string sent = text("queue/1");
  // The control message goes to the article's groups and names the cancelled Message-ID in Subject
  // and Control. It does not reuse that ID as its own, and it is signed with the canceller's
  // network address.
  EXPECT_NE(sent.find("Newsgroups: b\nSubject: cancel <t7@junction>\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("Control: cancel <t7@junction>\n"), std::string::npos);
  EXPECT_EQ(sent.find("Message-ID: <t7@junction>"), std::string::npos);
  EXPECT_NE(sent.find("\n\nCancelled with Kobble by <reader@junction>.\n"), std::string::npos);
  EXPECT_EQ(cur_forum, &named("b"));

  // The forum list is replaced by one without control; the article is still removed, but no second
  // message is queued.
  forums("b /type=usenet\n");  // without a forum "control" nothing is sent
  article("b", 8, "From: reader@junction\nSubject: Again\nMessage-ID: <t8@junction>\n\nz\n");
  cancel("b", 8, "y\n");
  EXPECT_FALSE(exists("news/b/8"));
  EXPECT_EQ(queued(), 1);
}

// A posting handed to the transport carries a Cancel-Lock; the cancel of
// it carries the key that opens the lock. The secret behind both stays in
// the system directory, readable by the owner only, and in no article.
TEST_F(Cancels, CancelKeyOpensTheLockOfThePosting) {
  select("b");
  // Posting to the network forum b hands over an article carrying a Cancel-Lock.
  EXPECT_EQ(post("", "Locked\nsome text\n/s\n"), 1);
  ASSERT_EQ(queued(), 1);
  std::string posted = text("queue/1");
  // Returns a header's value, found after a newline, up to the end of its line, or an empty string
  // when the header is absent.
  auto value = [](const std::string& article, const std::string& name) {
    size_t at = article.find("\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    at += name.size() + 3;
    return article.substr(at, article.find('\n', at) - at);
  };
  std::string lock = value(posted, "Cancel-Lock");
  std::string id = value(posted, "Message-ID");
  ASSERT_EQ(lock.rfind("sha256:", 0), 0u) << posted;
  // The article is placed in b under the posted Message-ID, so its cancel derives the matching
  // key.
  article("b", 9, "From: reader@junction (Rea Der)\nSubject: Locked\nMessage-ID: " + id + "\n\nsome text\n");
  cancel("b", 9, "y\n");
  ASSERT_EQ(queued(), 2);
  std::string sent = text("queue/2");
  std::string key = value(sent, "Cancel-Key");
  ASSERT_EQ(key.rfind("sha256:", 0), 0u) << sent;
  // The lock is "sha256:" plus the base64 SHA-256 of the key value after its 7-character prefix.
  EXPECT_EQ("sha256:" + base64(sha256(key.substr(7))), lock);
  EXPECT_NE(value(sent, "Cancel-Lock"), lock) << "the cancel has a lock of its own";

  // The first 32 bytes of the secret appear in neither article, and the file is mode 0600.
  std::string secret = text("system/cancel.secret");
  ASSERT_GE(secret.size(), 32u);
  EXPECT_EQ(posted.find(secret.substr(0, 32)), std::string::npos);
  EXPECT_EQ(sent.find(secret.substr(0, 32)), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((root + "/system/cancel.secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Nodes making the secret at the same moment agree on one; a secret that
// cannot be had costs the posting its lock, not the posting itself.
TEST_F(Cancels, OneSecretForEveryNode) {
  // Six processes derive the lock for one Message-ID at the same moment, each writing it as a line
  // into a shared pipe.
  constexpr int nodes = 6;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string lock = cancel_lock("<same@junction.UUCP>") + "\n";
      _exit(write(out[1], lock.data(), lock.size()) == static_cast<ssize_t>(lock.size()) ? 0 : 1);
    }
  }
  // Closing the parent's write end lets read reach end of file once every child has exited.
  close(out[1]);
  std::string all;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(out[0]);
  while (wait(nullptr) > 0) {
  }
  std::set<std::string> locks;
  std::istringstream lines(all);
  for (std::string l; std::getline(lines, l);) locks.insert(l);
  // Six lines hold one distinct lock, which is the same as the parent's.
  ASSERT_EQ(locks.size(), 1u) << all;
  EXPECT_EQ(*locks.begin(), cancel_lock("<same@junction.UUCP>"));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), nodes);

  // A secret too short to use: the posting still goes out without Cancel-Lock, and the trouble is
  // logged.
  write_file("system/cancel.secret", "short\n");
  select("b");
  EXPECT_EQ(post("", "Unlocked\ntext\n/s\n"), 1);
  ASSERT_EQ(queued(), 1);
  EXPECT_EQ(text("queue/1").find("Cancel-Lock"), std::string::npos);
  EXPECT_NE(text("system/errors").find("cancel lock"), std::string::npos);
}

// The listing of a forum is kept and extended by the call's own postings;
// what the news transport adds meanwhile, from outside and at any moment,
// is seen at the next listing and never overwritten.
TEST_F(Posting, ATransportAddingWhileTheCallIsInTheForum) {
  // feed starts with 5000 articles, and its directory time is set far back so the first listing is
  // kept.
  forums("feed /keep=0\n");
  articles("feed", 1, 5000, 0);
  std::string dir = root + "/news/feed";
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
  select("feed");
  ASSERT_EQ(named("feed").high, 5000);

  // Writes numbered articles directly into the directory, as an outside transport would.
  auto transport = [&](long first, long last) {
    for (long n = first; n <= last; ++n)
      write_file("news/feed/" + std::to_string(n), "Subject: from outside " + std::to_string(n) + "\n\nfeed\n");
  };
  auto post_one = [&](const std::string& subject) {
    draft d;
    set_header(d.headers, h_subject, subject);
    d.lines = {"ours"};
    return store_in_forum("feed", d);
  };
  EXPECT_EQ(post_one("first"), 1);
  // Our posting takes 5001.
  EXPECT_EQ(named("feed").high, 5001);
  transport(5002, 5050);  // right after our posting, likely in the same clock tick
  EXPECT_EQ(post_one("second"), 1);
  // 5002..5050 were taken from outside, so the second posting gets 5051.
  EXPECT_EQ(named("feed").high, 5051) << "the numbers taken from outside are stepped over";
  transport(5052, 5100);
  current_store->scan();
  EXPECT_EQ(named("feed").high, 5100) << "the call sees them at its next listing";
  // step goes from a number to the next present one in the given direction; 5052 from outside and
  // 5001 of ours are both found.
  EXPECT_EQ(current_store->step(5052, +1), 5052);
  EXPECT_EQ(current_store->step(5001, -1), 5001);

  // The same with the transport writing while the call posts: both take
  // the next free number, and neither overwrites the other.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child takes numbers by hard-linking a temporary file to the next number and moving up on
    // EEXIST, so it never replaces a file; it gives up past 6000.
    long n = 5101;
    for (int i = 0; i < 100; ++i) {
      std::string temp = dir + "/.incoming";
      std::ofstream(temp) << "Subject: from outside " << i << "\n\nfeed\n";
      while (link(temp.c_str(), (dir + "/" + std::to_string(n)).c_str()) != 0)
        if (errno != EEXIST || ++n > 6000) _exit(1);
      unlink(temp.c_str());
    }
    _exit(0);
  }
  // Meanwhile the parent stores 20. The child's 100 and these 20 make 120 above 5100, so high ends
  // at 5220 with no gap.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(post_one("ours " + std::to_string(i)), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  current_store->scan();
  EXPECT_EQ(named("feed").high, 5220);
  std::vector<long> want;
  for (long n = 1; n <= 5220; ++n) want.push_back(n);
  EXPECT_EQ(numbers("feed"), want);
  std::set<std::string> subjects;
  for (long n = 5101; n <= 5220; ++n) {
    std::string article = text("news/feed/" + std::to_string(n));
    subjects.insert(article.substr(0, article.find('\n')));
  }
  EXPECT_EQ(subjects.size(), 120u) << "every article of both writers, once";
  // The outside articles from 5002 to 5100 are intact, apart from 5051, which is ours.
  for (long n = 5002; n <= 5100; ++n) {
    if (n == 5051) continue;
    EXPECT_NE(text("news/feed/" + std::to_string(n)).find("from outside"), std::string::npos) << n;
  }
}

// Eight nodes post 50 articles each into one LOCAL forum at the same time.
TEST_F(Posting, EightNodesPostingAtOnceShareNoNumber) {
  // 8 nodes of 50 postings each make 400 articles.
  constexpr int nodes = 8, each = 50;
  forums("busy /keep=0\n");
  select("busy");
  // File sharing is on for the concurrent writers and switched off again once all have exited.
  set_file_sharing(true);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child closes its copy of the write end, so only the parent's copy keeps the pipe open;
      // a byte read instead of end of file makes it exit with 3.
      close(ready[1]);
      char go;
      if (read(ready[0], &go, 1) != 0) _exit(3);  // start together when the pipe closes
      int stored = 0;
      for (int i = 0; i < each; ++i) {
        draft d;
        set_header(d.headers, h_subject, "node " + std::to_string(node) + " post " + std::to_string(i));
        for (int l = 0; l < 20; ++l) d.lines.push_back("body line " + std::to_string(l));
        d.lines.push_back("end of " + std::to_string(node) + "." + std::to_string(i));
        if (store_in_forum("busy", d) == 1) ++stored;
      }
      _exit(stored == each ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(ready[0]);
  close(ready[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  set_file_sharing(false);

  std::vector<long> got = numbers("busy");
  std::vector<long> want(nodes * each);
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<long>(i) + 1;
  // The 400 postings fill 1..400 with no gap and no repeat.
  EXPECT_EQ(got, want);
  std::set<std::string> endings;
  for (long n : got) {
    std::string article = text("news/busy/" + std::to_string(n));
    size_t end = article.rfind("end of ");
    ASSERT_NE(end, std::string::npos) << n;
    // Each article ends with its own "end of node.i" line and a newline, so no article was cut
    // short or mixed with another.
    EXPECT_EQ(article.back(), '\n');
    endings.insert(article.substr(end));
  }
  EXPECT_EQ(endings.size(), static_cast<size_t>(nodes * each));  // every posting once
  for (const auto& e : fs::directory_iterator(root + "/news/busy"))
    EXPECT_TRUE(isdigit(e.path().filename().string()[0])) << e.path();  // no temporary left
  // The counter moves from 1 by one per stored posting, to 401.
  EXPECT_EQ(text("system/data"), "1\n" + std::to_string(1 + nodes * each) + "\n\n");
}

}  // namespace
