// The article store: forum directories, scanning and stepping over gaps,
// showing, listing and posting articles, and the forums without a store.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/settings.h"
#include "editor/headers.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "platform/notice.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"

namespace {

// This is the fake terminal's state. shown collects each paged line, more_asked counts more
// questions and more_answer is their reply. interrupt_at is the index of the line whose print
// returns 3, which the listing test treats as Ctrl-C.
std::vector<std::string> shown;
int more_asked = 0;
bool more_answer = true;
int interrupt_at = -1;

// The fake returns 3 only for the line whose index in shown equals interrupt_at. With -1 it never
// does.
int fake_print_paged(const std::string& line) {
  shown.push_back(line);
  return static_cast<int>(shown.size()) - 1 == interrupt_at ? 3 : 0;
}
void fake_print(const std::string&) {}
bool fake_more() {
  ++more_asked;
  return more_answer;
}
// A page of two lines makes the more question come after every second listed line.
int fake_page_length() { return 2; }
std::string fake_input(const std::string&, const std::string&) { return ""; }
std::string fake_expand(const std::string& t) { return t; }
void quiet(const std::string&) {}

class Store : public ::testing::Test {
 protected:
  // Each test gets its own temporary root as admin path, fresh settings with path parts up to 64
  // characters, the fake terminal and a silent notice sink. Resetting the current article, message
  // state and remembered listings keeps one test's state out of the next.
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-store-XXXXXX";
    root = mkdtemp(tmpl);
    conf = settings{};
    conf.pathwidth = 64;
    conf.paths.admin = root;
    msg_term = message_terminal{fake_print_paged, fake_print, fake_more, fake_page_length, fake_input, fake_expand};
    set_notice_sink(quiet);
    shown.clear();
    more_asked = 0;
    more_answer = true;
    interrupt_at = -1;
    currentarticle = 0;
    reset_message_state();
    forget_article_listings();
  }
  // The real terminal and notice sink are restored. cur_forum and cur_head are cleared along with
  // the table, so no pointer into it survives.
  void TearDown() override {
    msg_term = terminal_message_io();
    set_notice_sink(nullptr);
    forum_table.clear();
    cur_forum = nullptr;
    cur_head = nullptr;
    std::filesystem::remove_all(root);
  }
  // One configuration file of forums under root/news.
  void forums(const std::string& lines) {
    // The FORUM line makes root/news the base directory of every forum in the file. The given
    // lines follow, and the file is read into a fresh one-entry table with no forum current.
    std::ofstream(root + "/forums") << "FORUM /dir=" << root << "/news\n" << lines;
    forum_table.clear();
    cur_forum = nullptr;
    forum_table.emplace_back();
    read_forum_file(root + "/forums", forum_table[0]);
  }
  // Writes one article file, creating its directory first.
  void article(const std::string& dir, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name) << text;
  }
  std::string root;
};

TEST_F(Store, ScanAndStepOverGaps) {
  forums("general\nempty\nmissing /type=usenet\n");
  std::string dir = root + "/news/general";
  // Of these names only 3, 7 and 12 count as articles. A suffix, zero, letters, a leading dot or
  // sign and the eleven-digit name are all passed over.
  for (const char* n : {"3", "7", "12", "12.bak", "0", "000", "abc", ".hidden", "-5", "99999999999"})
    article(dir, n, "Subject: x\n\nbody\n");
  // A directory, a pipe and a symlink to a device carry numbers above 12 but are not counted, so
  // high stays 12 and stepping down from them lands on 12.
  mkdir((dir + "/20").c_str(), 0755);                         // a directory
  ASSERT_EQ(mkfifo((dir + "/21").c_str(), 0644), 0);          // a pipe
  ASSERT_EQ(symlink("/dev/null", (dir + "/22").c_str()), 0);  // a device

  ASSERT_TRUE(select_forum("general"));
  EXPECT_EQ(cur_forum->low, 3);
  EXPECT_EQ(cur_forum->high, 12);
  const struct {
    long n;
    int direction;
    long expected;
  } steps[] = {
      {4, +1, 7}, {8, -1, 7},   {13, +1, 0},  {7, +1, 7},  {1, +1, 3},  {3, -1, 3},
      {2, -1, 0}, {20, -1, 12}, {21, -1, 12}, {22, +1, 0}, {-4, +1, 3},
  };
  // step(n, direction) returns n if it is an article, else the next article that way, or 0 if
  // there is none. For example, 4 up gives 7, 8 down gives 7, 13 up and 2 down give 0, and -4 up
  // gives 3. Presetting currentarticle to 99 shows that only a found article changes it.
  for (const auto& s : steps) {
    currentarticle = 99;
    EXPECT_EQ(current_store->step(s.n, s.direction), s.expected) << s.n << " " << s.direction;
    EXPECT_EQ(currentarticle, s.expected ? s.expected : 99) << "a found article becomes current";
  }

  // A LOCAL forum with no directory yet has low and high 0 and nothing to step to.
  ASSERT_TRUE(select_forum("empty"));
  EXPECT_EQ(cur_forum->low, 0);
  EXPECT_EQ(cur_forum->high, 0);
  EXPECT_FALSE(std::filesystem::exists(root + "/news/empty")) << "looking creates nothing";
  EXPECT_EQ(current_store->step(1, +1), 0);
  // A usenet forum with no directory can also be selected, with high 0.
  ASSERT_TRUE(select_forum("missing"));
  EXPECT_EQ(cur_forum->high, 0);
}

TEST_F(Store, ForumDirectories) {
  forum f;
  f.more.edit().basedir = "/b";
  f.name = "comp.protocols.kermit";
  // At width 8 each dot-separated part of the name is cut to 8 characters, so
  // comp.protocols.kermit becomes comp/protocol/kermit under the base.
  conf.pathwidth = 8;
  EXPECT_EQ(forum_directory(f), "/b/comp/protocol/kermit");
  f.more.edit().basedir = "/srv/bbs.example/newsgroups";
  EXPECT_EQ(forum_directory(f), "/srv/bbs.example/newsgroups/comp/protocol/kermit")
      << "the base directory is used as written";
  f.dir = "\\spool\\news.groups\\verylongname";
  EXPECT_EQ(forum_directory(f), "/spool/news.groups/verylongname")
      << "a forum's own dir wins and is used as written; \\ is /";
  f.dir = "/srv/bbs.example/general";
  EXPECT_EQ(forum_directory(f), "/srv/bbs.example/general");

  // LOCAL directories are made when an article path is asked for; a
  // newsgroup's belong to the news transport.
  conf.pathwidth = 64;
  // articlepath creates a LOCAL forum's directory but not a usenet forum's. articlepath(-1) gives
  // the forum directory with no article number.
  forums("alt.local.board\nalt.feed /type=usenet\n");
  select_forum("alt.local.board");
  EXPECT_EQ(articlepath(5), root + "/news/alt/local/board/5");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/news/alt/local/board"));
  select_forum("alt.feed");
  EXPECT_EQ(articlepath(-1), root + "/news/alt/feed");
  EXPECT_FALSE(std::filesystem::exists(root + "/news/alt/feed"));
}

TEST_F(Store, ForumsWithoutAStore) {
  // remote (nntp) and odd (an unknown type) have no article store.
  forums("general\nremote /type=nntp\nodd /type=weird\n");
  article(root + "/news/general", "1", "Subject: x\n\n");
  ASSERT_TRUE(select_forum("general"));
  // Selecting the nntp forum fails, yet its store answers. fetch and step find nothing and post
  // returns a negative value. The unknown type fails the same way, and an ordinary forum can still
  // be selected afterwards.
  EXPECT_FALSE(select_forum("remote"));
  EXPECT_EQ(cur_forum->name, "remote") << "a forum that cannot be opened stays current";
  EXPECT_EQ(current_store->fetch(1, nullptr), 0);
  EXPECT_EQ(current_store->step(1, +1), 0);
  EXPECT_LT(current_store->post("remote", root + "/x"), 0);
  EXPECT_FALSE(select_forum("odd"));
  EXPECT_TRUE(select_forum("general"));
}

TEST_F(Store, FetchShowsTheArticle) {
  forums("general\n");
  std::string dir = root + "/news/general";
  // Article 5 is 35 bytes: its four lines take 10, 14, 1 and 10. Number 6 is a directory and 7 is
  // a pipe.
  article(dir, "5", "From: sam\nSubject: five\n\nbody five\n");
  mkdir((dir + "/6").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir + "/7").c_str(), 0644), 0);
  select_forum("general");

  EXPECT_FALSE(prepare_current_article()) << "no article shown yet";
  // fetch returns 1 and sends each line to the paged printer without its line end. The shown file
  // becomes current_article_file and the source of the current article, held in the file.
  EXPECT_EQ(current_store->fetch(5, nullptr), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{"From: sam", "Subject: five", "", "body five"}));
  EXPECT_EQ(current_article_file, dir + "/5");
  ASSERT_TRUE(prepare_current_article());
  EXPECT_EQ(current_source.path, dir + "/5");
  EXPECT_EQ(current_source.length, 35);
  EXPECT_TRUE(current_source.in_file);

  // A missing number, a directory and a pipe all fetch 0 and leave the current article file at 5.
  for (long n : {4L, 6L, 7L}) EXPECT_EQ(current_store->fetch(n, nullptr), 0) << n;
  EXPECT_EQ(current_article_file, dir + "/5");

  // header(n) fills the header table from article n. For a missing article it empties the table.
  current_store->header(5);
  EXPECT_EQ(header_value(h_subject), "five");
  current_store->header(4);
  EXPECT_EQ(header_value(h_subject), "") << "a missing article leaves the table empty";
}

TEST_F(Store, ListOneHeader) {
  forums("general\n");
  std::string dir = root + "/news/general";
  // Six articles carry a Subject. Article 4 has only Keywords, so a subject listing skips it.
  for (int n : {2, 3, 5, 9, 10, 11}) article(dir, std::to_string(n), "Subject: s" + std::to_string(n) + "\n\n");
  article(dir, "4", "Keywords: only\n\n");
  select_forum("general");
  currentarticle = 3;

  // Each line is a three-digit number, a colon and the value, and the header name matches
  // regardless of case. Four lines at two per page ask the more question twice, and the reader's
  // current article stays 3.
  EXPECT_EQ(current_store->list("subject", 1, 9), 4);
  EXPECT_EQ(shown, (std::vector<std::string>{"002: s2", "003: s3", "005: s5", "009: s9"}));
  EXPECT_EQ(more_asked, 2) << "the more question after every page of 2";
  EXPECT_EQ(currentarticle, 3) << "listing does not move the reader";

  shown.clear();
  // The range 6 to 8 holds no article. An absent header or a range running backwards also lists
  // nothing.
  EXPECT_EQ(current_store->list("Subject", 6, 8), 0) << "a gap running past the last number ends the list";
  EXPECT_EQ(current_store->list("Nonesuch", 1, 11), 0);
  EXPECT_EQ(current_store->list("Subject", 9, 2), 0);

  // A subject from the network in encoded words, in the PC's set; an old
  // one in the PC's own bytes as it stands.
  article(dir, "12", "Subject: =?UTF-8?Q?K=C3=A4se?= again\n\n");
  article(dir, "13", "Subject: K\x84se\n\n");
  shown.clear();
  // Article 12's encoded words come out as the same byte that article 13 holds raw, so both lines
  // show it.
  EXPECT_EQ(current_store->list("Subject", 12, 13), 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"012: K\x84se again", "013: K\x84se"}));
  shown.clear();
  // No article has a Summary header, so nothing is printed.
  EXPECT_EQ(current_store->list("Summary", 1, 11), 0);
  EXPECT_TRUE(shown.empty());

  // Declining the first more question stops after the first page of two lines, and that count is
  // returned.
  more_answer = false;
  EXPECT_EQ(current_store->list("Subject", 1, 11), 2) << "declining the more question stops";
  shown.clear();
  more_answer = true;
  // The print of the very first line returns 3, and the listing returns 0 at once.
  interrupt_at = 0;
  EXPECT_EQ(current_store->list("Subject", 1, 11), 0) << "Ctrl-C stops at once";
}

TEST_F(Store, PostingGoesThroughTheNewsHook) {
  forums("feed /type=usenet\n");
  select_forum("feed");
  std::ofstream(root + "/_article") << "Newsgroups: feed\nSubject: hi\n\nbody\n";
  conf.paths.extern_dir = root + "/extern";
  conf.bin = root + "/bin";
  // Without extern/_system there is no news hook to run, so posting returns -1.
  EXPECT_EQ(current_store->post("feed", root + "/_article"), -1) << "no _system file: the hand-over fails";

  std::filesystem::create_directories(root + "/extern");
  std::filesystem::create_directories(root + "/bin");
  // The hook runs news-out from conf.bin with %i as its argument. The script copies its standard
  // input to that argument plus .sent. The test finds the copy at root/_article.sent, so %i became
  // the article's path.
  std::ofstream(root + "/extern/_system") << "news /command=\"news-out %i\"\n";
  std::ofstream(root + "/bin/news-out") << "#!/bin/sh\ncat > \"$1.sent\"\nexit 3\n";
  chmod((root + "/bin/news-out").c_str(), 0755);
  // A nonzero exit, here 3, makes post return -1. Rewriting the script with truncation keeps its
  // mode, and exit 0 makes post return 0.
  EXPECT_EQ(current_store->post("feed", root + "/_article"), -1) << "a transport that refuses the article";
  std::ofstream(root + "/bin/news-out", std::ios::trunc) << "#!/bin/sh\ncat > \"$1.sent\"\nexit 0\n";
  EXPECT_EQ(current_store->post("feed", root + "/_article"), 0);
  std::ifstream sent(root + "/_article.sent");
  std::string text((std::istreambuf_iterator<char>(sent)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Newsgroups: feed\nSubject: hi\n\nbody\n") << "the article arrives on standard input";
}

TEST_F(Store, ListingsFollowChangesToTheDirectory) {
  forums("general\n");
  std::string dir = root + "/news/general";
  article(dir, "1", "x");
  article(dir, "2", "x");
  // An old directory: its listing is kept while its time does not move.
  auto age = [&] {
    // age sets the directory's access and modification times to one fixed old value.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, dir.c_str(), old, 0);
  };
  age();
  select_forum("general");
  EXPECT_EQ(cur_forum->high, 2);
  article(dir, "3", "x");
  // Adding article 3 changed the directory's time, so the rescan sees high 3.
  current_store->scan();
  EXPECT_EQ(cur_forum->high, 3) << "a new file changes the directory's time";
  unlink((dir + "/1").c_str());
  // Putting the old time back after the unlink still differs from the time of the listing that
  // found article 3. So the scan lists again, and stepping up from 1 now lands on 2.
  age();
  current_store->scan();
  EXPECT_EQ(cur_forum->low, 2);
  EXPECT_EQ(current_store->step(1, +1), 2);
  // article_numbers gives the directory's article numbers in order.
  EXPECT_EQ(article_numbers(dir), (std::vector<long>{2, 3}));
}

// The sample system's forums, read from their configuration with the base
// directory moved to the source tree: every forum finds its articles, and
// every article has the headers the reader lists by.
TEST_F(Store, SampleForums) {
  // The sample tree sits three directory levels up from this source file, beside the tests
  // directory.
  std::string sample = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "sample";
  forum_table.assign(1, forum_head{});
  read_forum_file(sample + "/system/local", forum_table[0]);
  conf.pathwidth = 14;
  ASSERT_FALSE(forum_table[0].forums.empty());
  for (auto& f : forum_table[0].forums) {
    // Each forum's base directory is moved into the sample tree before the forum is selected.
    f.more.edit().basedir = sample + "/forums";
    ASSERT_TRUE(select_forum(f.name)) << f.name;
    EXPECT_NE(f.high, 0) << f.name << " has no articles";
    // The loop walks every article from low, stepping from n + 1 upward and stopping once high is
    // reached. Each article must carry Subject, From and Date and fetch as 1.
    for (long n = f.low; n != 0; n = n < f.high ? current_store->step(n + 1, +1) : 0) {
      current_store->header(n);
      EXPECT_FALSE(header_value(h_subject).empty()) << f.name << " " << n;
      EXPECT_FALSE(header_value(h_from).empty()) << f.name << " " << n;
      EXPECT_FALSE(header_value(h_date).empty()) << f.name << " " << n;
      EXPECT_EQ(current_store->fetch(n, nullptr), 1);
    }
  }
  ASSERT_TRUE(select_forum("comp.os.linux.misc"));
  // This forum's article numbers do not start at 1.
  EXPECT_EQ(cur_forum->low, 1201);
  EXPECT_EQ(cur_forum->high, 1207);
}

}  // namespace

namespace {

// An article_set keeps its numbers as sorted inclusive runs of consecutive values.
TEST(ArticleSet, RunsOfNumbers) {
  article_set s;
  s.assign({3, 4, 5, 9, 11, 12});
  EXPECT_EQ(s.runs, (std::vector<std::pair<long, long>>{{3, 5}, {9, 9}, {11, 12}}));
  EXPECT_EQ(s.low(), 3);
  EXPECT_EQ(s.high(), 12);
  EXPECT_EQ(s.count(), 6);
  const struct {
    long n, after, before;
    bool contains;
  } cases[] = {
      {-7, 3, 0, false}, {2, 3, 0, false},   {3, 4, 0, true},   {5, 9, 4, true},    {7, 9, 5, false},
      {9, 11, 5, true},  {10, 11, 9, false}, {12, 0, 11, true}, {40, 0, 12, false},
  };
  // after(n) is the smallest member above n and before(n) the largest below it, or 0 if there is
  // none; n need not be a member. For example, after(7) is 9, before(7) is 5, and before(3) and
  // after(12) are 0.
  for (const auto& c : cases) {
    EXPECT_EQ(s.after(c.n), c.after) << c.n;
    EXPECT_EQ(s.before(c.n), c.before) << c.n;
    EXPECT_EQ(s.contains(c.n), c.contains) << c.n;
  }
  s.add(10);  // joins two runs
  s.add(13);  // extends the last
  s.add(1);   // a run of its own
  s.add(4);   // already there
  EXPECT_EQ(s.numbers(), (std::vector<long>{1, 3, 4, 5, 9, 10, 11, 12, 13}));
  // remove_through(n) drops every member up to and including n, cutting into a run where needed.
  // Through 10, only the run 11 to 13 is left.
  s.remove_through(4);
  EXPECT_EQ(s.numbers(), (std::vector<long>{5, 9, 10, 11, 12, 13}));
  s.remove_through(10);
  EXPECT_EQ(s.runs, (std::vector<std::pair<long, long>>{{11, 13}}));
  s.remove_through(13);
  // An empty set reports 0 for both low and high.
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.low(), 0);
  EXPECT_EQ(s.high(), 0);
}

}  // namespace

// A quiet forum's listing is kept on disk for the next call, which then
// needs no listing of its own; any change to the directory, even one that
// puts its modification time back, makes the next call list it again.
TEST_F(Store, ListingsKeptOnDiskForTheNextCall) {
  // With a system path set, saved listings go under system/listings, one file for this single
  // forum.
  conf.paths.system = root + "/system";
  std::filesystem::create_directories(conf.paths.system);
  forums("general\n");
  std::string dir = root + "/news/general";
  for (int n = 1; n <= 5; ++n) article(dir, std::to_string(n), "x");
  // The directory's times are set to a fixed old value before the first select, and that select
  // saves one listing file.
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
  ASSERT_TRUE(select_forum("general"));
  EXPECT_EQ(cur_forum->high, 5);
  std::vector<std::filesystem::path> saved;
  for (const auto& e : std::filesystem::directory_iterator(conf.paths.system + "/listings")) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);

  // The next call reads the saved runs (here altered to prove it) instead of
  // listing the directory.
  std::string text;
  {
    std::ifstream in(saved[0]);
    // Reading up to a NUL takes in the whole text file.
    std::getline(in, text, '\0');
  }
  // The saved runs end with a check of the text before them (FNV-1a).
  std::string altered = text.substr(0, text.rfind("1 5\n")) + "2 9\n";
  uint64_t check = 14695981039346656037ull;
  for (unsigned char c : altered) check = (check ^ c) * 1099511628211ull;
  char end[32];
  snprintf(end, sizeof end, "end %016llx\n", static_cast<unsigned long long>(check));
  std::ofstream(saved[0], std::ios::trunc) << altered << end;
  // Forgetting the in-memory listings makes the select read the saved file, so low 2 and high 9
  // can only come from it.
  forget_article_listings();
  ASSERT_TRUE(select_forum("general"));
  EXPECT_EQ(cur_forum->low, 2);
  EXPECT_EQ(cur_forum->high, 9);

  // A changed directory, its time put back: the saved listing no longer counts.
  unlink((dir + "/1").c_str());
  // Article 1 is gone but the same old time is set again, yet the saved listing is not used: the
  // real listing gives 2 to 5.
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
  forget_article_listings();
  ASSERT_TRUE(select_forum("general"));
  EXPECT_EQ(cur_forum->low, 2);
  EXPECT_EQ(cur_forum->high, 5);

  // A damaged saved listing (a run changed behind its check) is ignored.
  forget_article_listings();
  // Turning the 2 of the saved run 2 5 into 1 without updating the end line breaks the check, so
  // the directory is listed again.
  for (const auto& e : std::filesystem::directory_iterator(conf.paths.system + "/listings")) {
    std::fstream f(e.path(), std::ios::in | std::ios::out);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = all.find("\n2 5\n");
    ASSERT_NE(at, std::string::npos) << all;
    f.seekp(static_cast<std::streamoff>(at + 1));
    f << "1";
  }
  ASSERT_TRUE(select_forum("general"));
  EXPECT_EQ(cur_forum->high, 5);
}
