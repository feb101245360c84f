// Loading forum configuration files, selecting forums and the access check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "sections/news/forum.h"

namespace {

// Every notice is appended here, so tests can compare exact messages.
std::string notices;
void collect(const std::string& text) { notices += text; }

class Forums : public ::testing::Test {
 protected:
  // Forum files are found under a fresh temporary system path. conf.fail 100 is the code carried
  // by the exit on a fatal error.
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-forum-XXXXXX";
    dir = mkdtemp(tmpl);
    conf = settings{};
    conf.paths.system = dir;
    conf.fail = 100;
    notices.clear();
    set_notice_sink(collect);
    call = call_state{};
  }
  void TearDown() override {
    set_notice_sink(nullptr);
    std::filesystem::remove_all(dir);
    forum_table.clear();
    cur_forum = nullptr;
    cur_head = nullptr;
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // load_forums throws program_exit on a fatal error. load returns that code, or -1 when loading
  // finished.
  int load(std::vector<std::string> files) {
    conf.forums = std::move(files);
    try {
      load_forums();
    } catch (const program_exit& e) {
      return e.code;
    }
    return -1;
  }
  std::string dir;
};

TEST_F(Forums, DefaultsFlowDownAndOnlyForward) {
  // Lines starting with # or ; are comments. The FORUM line sets the base directory and hush for
  // every forum in the file, and each DEFAULT line changes the defaults only for the forums after
  // it.
  write("f",
        "# comment\n"
        "; another\n"
        "FORUM /dir=/news /hush\n"
        "DEFAULT /post=5\n"
        "alpha\n"
        "beta /dir=/beta /fast=2\n"
        "DEFAULT /post=2 /fast\n"
        "gamma /fast=0\n"
        "delta /fast=never /name=\"Delta Quadrant  news\"junk /keep=-3x\n"
        "forum /type=nntp\n");
  // Five forums result: alpha, beta, gamma, delta and the lower-case forum line.
  ASSERT_EQ(load({"f"}), -1) << notices;
  const auto& fs = forum_table[0].forums;
  ASSERT_EQ(fs.size(), 5u);
  EXPECT_EQ(forum_table[0].defaults.name, "f");
  EXPECT_EQ(fs[0].name, "alpha");
  EXPECT_EQ(fs[0].post, 5);
  // alpha takes hush and post 5 from the lines above it, plus the default title and the new flag.
  EXPECT_TRUE(fs[0].has(forum_hush));
  EXPECT_EQ(fs[0].dir, "") << "a forum's dir comes only from its own line";
  EXPECT_EQ(fs[0].more->basedir, "/news");
  EXPECT_EQ(fs[0].title, "[Newsgroup %N]");
  EXPECT_TRUE(fs[0].has(forum_new));
  EXPECT_EQ(fs[1].dir, "/beta");
  // /fast takes a number: 2 counts as true and 0 as false, and the word never also leaves it off.
  EXPECT_TRUE(fs[1].has(forum_fast)) << "2 is true";
  EXPECT_EQ(fs[2].post, 2);
  EXPECT_FALSE(fs[2].has(forum_fast)) << "0 is false";
  EXPECT_EQ(fs[0].post, 5) << "a later DEFAULT leaves earlier forums alone";
  EXPECT_FALSE(fs[3].has(forum_fast));
  // The quoted name keeps its double blank and drops the junk after the quote. /keep reads the
  // leading -3 of -3x.
  EXPECT_EQ(fs[3].title, "Delta Quadrant  news");
  EXPECT_EQ(fs[3].keep, -3);
  EXPECT_EQ(fs[4].name, "forum") << "the keyword is case-sensitive";
  EXPECT_EQ(fs[4].type, forum_nntp);
  // The first forum loaded becomes conf.general.
  EXPECT_EQ(conf.general, "alpha");
}

TEST_F(Forums, AttributeForms) {
  forum f;
  // Text before the first slash is ignored and keys match regardless of case. The /ask list is
  // split at commas, an empty /dist= gives an empty value, unknown keys change nothing and a bare
  // /solo sets its flag.
  apply_forum_attributes(f, "junk /TYPE=usenet /ask=Keywords,Summary  /alias=x /dist= /unknown=1 /solo /read=-1");
  EXPECT_EQ(f.type, forum_usenet);
  EXPECT_EQ(split_words(f.more->ask.str()), (std::vector<std::string>{"Keywords", "Summary"}));
  EXPECT_EQ(f.alias, "x");
  EXPECT_EQ(f.more->dist, "");
  EXPECT_TRUE(f.has(forum_solo));
  EXPECT_EQ(f.read, -1);
  // An unknown type gives forum_unknown, and an unterminated quote runs to the end of the text.
  apply_forum_attributes(f, "/type=weird /name=\"unterminated quote");
  EXPECT_EQ(f.type, forum_unknown);
  EXPECT_EQ(f.title, "unterminated quote");
}

// Every key in any case reaches its field; keys one letter off, longer,
// shorter or with a non-letter that differs only in case bit reach nothing.
TEST_F(Forums, EveryKeyAndItsNearMisses) {
  forum f;
  // /HUSH and /SOLO=yes set flags while /FAST=off and /NEW=0 clear them, so the flags end up
  // exactly hush and solo.
  apply_forum_attributes(f,
                         "/AnOn=3 /KEEP=4 /Read=5 /posT=6 /Dir=d /DIST=s /Group=g /MOD=m /NAME=t /Sig=i /SPY=p "
                         "/Warn=w /Type=NNTP /Alias=a /ASK=x,y /expire=no /HUSH /FAST=off /SOLO=yes /NEW=0");
  EXPECT_EQ(std::vector<int>({f.anon, f.keep, f.read, f.post, f.type}), std::vector<int>({3, 4, 5, 6, forum_nntp}));
  EXPECT_EQ((std::vector<std::string>{f.dir, f.more->dist, f.more->group, f.more->mod, f.title, f.more->sig,
                                      f.more->spy, f.more->warn, f.alias}),
            (std::vector<std::string>{"d", "s", "g", "m", "t", "i", "p", "w", "a"}));
  EXPECT_EQ(split_words(f.more->ask.str()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(f.flags, unsigned(forum_hush | forum_solo));
  forum g;
  // Each key here is a near miss or an empty key. The forum must end up equal to a default one in
  // title, keep, read, flags and dir.
  apply_forum_attributes(g, "/nam=x /names=x /n@me=x /nAme_=x /kep=9 /keeps=9 /rea=9 /fastx /sol /d=x /dirs=x / /=x");
  forum plain;
  EXPECT_EQ(g.title.str(), plain.title.str());
  EXPECT_EQ(std::vector<int>({g.keep, g.read}), std::vector<int>({plain.keep, plain.read}));
  EXPECT_EQ(g.flags, plain.flags);
  EXPECT_TRUE(g.dir.empty());
}

// Lines as the file holds them: carriage returns and NULs end what counts
// of a line, a line of more than 511 characters goes on as a line of its
// own, and the last line needs no line end.
TEST_F(Forums, LinesOfTheFile) {
  // The prefix is 19 characters, so with 492 x's the first 511 characters end right after the x's.
  // tail /dir=/t is then read as a line of its own.
  std::string long_line = "long /dir=/d /name=" + std::string(511 - 19, 'x') + "tail /dir=/t";
  using namespace std::string_literals;
  // The string-literal suffix keeps the embedded NUL in the file. The NUL hides /post=7 so second
  // keeps post 1, and the last line has no line end.
  write("f", "first /dir=/a\r\n"s + "second /dir=/b\0 /post=7\n"s + long_line + "\nlast /dir=/c");
  EXPECT_EQ(load({"f"}), -1) << notices;
  std::vector<std::string> names;
  for (const auto& f : forum_table[0].forums) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "long", "tail", "last"}));
  EXPECT_EQ(forum_table[0].forums[1].post, 1) << "nothing after the NUL";
  EXPECT_EQ(forum_table[0].forums[2].title, std::string(511 - 19, 'x'));
  EXPECT_EQ(forum_table[0].forums[3].dir, "/t");
}

// Every way a value can end in the file: at a blank, a closing quote, a
// carriage return, a line end, the end of the file, and a line end that
// falls just past a line cut at 511 characters. The values read stay
// right after the table is copied and the first is gone.
TEST_F(Forums, ValuesEndWhereTheFileSays) {
  // The 18 prefix characters plus 493 y's make exactly 511, so the following line end falls just
  // past the cut. It must not produce an extra forum, which the count of five shows.
  std::string exact = "cut /dir=/d /name=" + std::string(511 - 18, 'y');
  ASSERT_EQ(exact.size(), 511u);
  // On the blank line a tab ends the alias b and the line goes on. The quoted name replaces one,
  // the x after the quote is dropped and a carriage return ends m.
  write("f",
        "FORUM /dir=/base /sig=\"-- the sysop\"\n"
        "blank /name=one /alias=b\tquote /name=\"two words\"x /mod=m\r\n"
        "bare\n" +
            exact + "\nafter /alias=a\nend /name=\"open quote");
  ASSERT_EQ(load({"f"}), -1) << notices;
  // The table is copied and the original cleared, so the values checked must not depend on the
  // first table.
  std::vector<forum_head> copy = forum_table;
  forum_table.clear();
  const auto& fs = copy[0].forums;
  ASSERT_EQ(fs.size(), 5u);
  const struct {
    std::string name, title, alias, mod, sig, basedir;
  } want[] = {
      {"blank", "two words", "b", "m", "-- the sysop", "/base"},
      {"bare", "[Newsgroup %N]", "", "", "-- the sysop", "/base"},
      {"cut", std::string(511 - 18, 'y'), "", "", "-- the sysop", "/base"},
      {"after", "[Newsgroup %N]", "a", "", "-- the sysop", "/base"},
      {"end", "open quote", "", "", "-- the sysop", "/base"},
  };
  for (size_t i = 0; i < 5; ++i) {
    const forum& f = fs[i];
    EXPECT_EQ(f.name, want[i].name) << i;
    EXPECT_EQ(f.title, want[i].title) << i;
    EXPECT_EQ(f.alias, want[i].alias) << i;
    EXPECT_EQ(f.more->mod, want[i].mod) << i;
    EXPECT_EQ(f.more->sig, want[i].sig) << i;
    EXPECT_EQ(f.more->basedir, want[i].basedir) << i;
  }
}

TEST_F(Forums, FatalConfigurationErrors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"FORUM /dir=/x\nbad*name\n", "kobble -- illegal character in newsgroup name: bad*name\n"},
      {"nodir /keep=3\n", "kobble -- forum \"nodir\" has no /dir defined\n"},
  };
  for (const auto& c : cases) {
    write("bad", c.text);
    notices.clear();
    EXPECT_EQ(load({"bad"}), 100) << c.text;
    EXPECT_EQ(notices, c.message);
  }
  notices.clear();
  // A missing file is fatal too, and its message shows the name joined to the system path.
  EXPECT_EQ(load({"missing"}), 100);
  EXPECT_EQ(notices, "kobble -- Can't open forum configuration file, " + dir + "/missing\n");
}

TEST_F(Forums, Selection) {
  write("a", "FORUM /dir=/n\nfirst\nsecond /alias=two\nsecond /alias=dup\n");
  write("b", "FORUM /dir=/m\nthird\n");
  ASSERT_EQ(load({"a", "b"}), -1);
  // With no forum current, an unknown name selects the first forum and returns true. Once a forum
  // is current, it returns false and changes nothing.
  EXPECT_TRUE(select_forum("nonesuch")) << "nothing current yet: the first forum";
  EXPECT_EQ(cur_forum->name, "first");
  EXPECT_FALSE(select_forum("nonesuch"));
  EXPECT_EQ(cur_forum->name, "first");
  // Names match regardless of case and aliases count, so TWO finds the first second through its
  // alias, not the later duplicate.
  EXPECT_TRUE(select_forum("TWO"));
  EXPECT_EQ(cur_forum, &forum_table[0].forums[1]) << "two forums of one name: the first is found";
  EXPECT_TRUE(select_forum("third"));
  // A forum from the second file makes cur_head the second table entry. An empty name is refused.
  EXPECT_EQ(cur_head, &forum_table[1]);
  EXPECT_FALSE(select_forum(""));
}

TEST_F(Forums, AccessCheck) {
  forum f;
  f.name = "swap";
  f.read = 2;
  f.post = 5;
  pwrec user{};
  user.pw_access = 3;
  // Access 3 reaches read level 2 but not post level 5. A refusal writes nothing to the notices.
  EXPECT_TRUE(forum_access(f, user, "read"));
  EXPECT_FALSE(forum_access(f, user, "POST on"));
  EXPECT_EQ(notices, "");  // the terminal is where refusals go; see below
  user.pw_access = 0;
  // Access 0 fails even when no action text is given.
  EXPECT_FALSE(forum_access(f, user, nullptr));

  f.read = 0;
  // With read at 0 the group list decides, and the user's groups must share a number with the
  // forum's. So 1 7 shares 7, 65543 matches as 65543 - 65536 = 7, and 2 matches nothing.
  f.more.edit().group = "3, 7";
  snprintf(user.pw_group, sizeof user.pw_group, "1 7");
  EXPECT_TRUE(forum_access(f, user, "read"));
  snprintf(user.pw_group, sizeof user.pw_group, "65543");  // 16-bit 7
  EXPECT_TRUE(forum_access(f, user, "read"));
  snprintf(user.pw_group, sizeof user.pw_group, "2");
  EXPECT_FALSE(forum_access(f, user, "read"));
  // Sysop mode lets the user past the group check.
  call.sysop_mode = true;
  EXPECT_TRUE(forum_access(f, user, "read")) << "sysop mode skips the group check";
  call.sysop_mode = false;

  f.more.edit().group.clear();
  user.pw_access = 9;
  // Clearing the user's flag for posting on local forums refuses posting despite access 9, yet the
  // same user may post to an NNTP forum.
  setpwflag(user, "Post on local forums", false);
  EXPECT_FALSE(forum_access(f, user, "POST on"));
  f.type = forum_nntp;
  EXPECT_TRUE(forum_access(f, user, "POST on")) << "NNTP forums have no posting flag";
}

}  // namespace
