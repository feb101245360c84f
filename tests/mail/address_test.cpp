// Address expansion: hosts, brackets, aliases, forward files, loops, the
// list limit, sorting and the messages of rejected destinations.
#include <string>
#include <vector>

#include "base/settings.h"
#include "sections/mail/address.h"
#include "sections/mail/mail.h"
#include "tests/mail/mail_fixture.h"
#include "users/login.h"

namespace {

// Joins every note of an expansion in order, so one search can cover everything the caller would
// be shown.
std::string notes_of(const expansion& x) {
  std::string all;
  for (const auto& n : x.notes) all += n;
  return all;
}

// One row of the parameterized expansion test: text is what the caller types, entries is the exact
// destination list expected after sorting and merging, and errors is the count of rejected
// destinations.
struct expand_case {
  const char* name;
  const char* text;
  std::vector<std::string> entries;
  int errors;
  const char* shown;  // part of what the caller sees ("" checks nothing)
};

// mail_test::SetUp runs first because it resets conf and alias_lines; only then are the alias, the
// accounts and the alias lines set.
class expand : public mail_test, public ::testing::WithParamInterface<expand_case> {
 protected:
  void SetUp() override {
    mail_test::SetUp();
    // The expected lists show that these names mark this node too, matched without regard to case:
    // alice@OLDNAME comes out as the local alice.
    conf.alias = {"oldname"};
    add_account("bob", 10, "Bob Smith");
    add_account("alice", 10, "Alice");
    // An account with negative access exists, yet the negative_access_refused case expects it to
    // be turned away with a note and no error count.
    add_account("banned", -1, "Nobody");
    // The lines cover several forms: "staff:" with a colon and commas, "team" extended by the
    // tab-indented line after it, a pipe target, a self-loop, a two-alias ring and a file target.
    alias_lines = {"staff: bob, alice", "team bob",    "\tcarol@elsewhere.org", "post |xpost local.talk",
                   "self self",         "ring1 ring2", "ring2 ring1",           "dump > /tmp/dumpfile"};
  }
};

// Every case also expects nothing on the caller's screen, because expansion only gathers notes;
// show_expansion is the step that prints them.
TEST_P(expand, gives_the_entries_the_errors_and_the_notes_and_shows_nothing) {
  const expand_case& c = GetParam();
  expansion x = expand_destinations(addr_send, c.text);
  EXPECT_EQ(x.destinations, c.entries);
  EXPECT_EQ(x.errors, c.errors);
  std::string shown = notes_of(x);
  EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  EXPECT_EQ(sent(), "");
}

INSTANTIATE_TEST_SUITE_P(
    mail, expand,
    ::testing::Values(
        expand_case{"local_user", "bob", {"bob"}, 0, ""},
        expand_case{"name_and_brackets", "Bob Smith <carol@far.org>", {"carol@far.org"}, 0, ""},
        expand_case{"own_node_is_local", "bob@testbox alice@OLDNAME", {"alice", "bob"}, 0, ""},
        expand_case{"own_uucp_bang_is_local", "testbox!bob", {"bob"}, 0, ""},
        expand_case{"bang_path_is_one_entry", "hub!gate!carol", {"hub!gate!carol"}, 0, ""},
        expand_case{"percent_route", "carol%inner@outer.org", {"carol%inner@outer.org"}, 0, ""},
        expand_case{"case_duplicates_merge", "Bob@x.org bob@x.org", {"Bob@x.org"}, 0, ""},
        expand_case{"sorting_keeps_case_pairs_apart",
                    "Bob@x.org Carl@x.org bob@x.org",
                    {"Bob@x.org", "Carl@x.org", "bob@x.org"},
                    0,
                    ""},
        expand_case{"alias_with_continuation", "team", {"bob", "carol@elsewhere.org"}, 0, ""},
        expand_case{"alias_list", "staff,bob", {"alice", "bob"}, 0, ""},
        expand_case{"special_destination", "post", {"|xpost local.talk"}, 0, ""},
        expand_case{"alias_loop", "self", {}, 0, "\nWARNING: Alias loop - self\n"},
        expand_case{"alias_ring", "ring1", {}, 0, "\nWARNING: Alias loop - ring"},
        expand_case{"unknown_user", "nobody bob", {"bob"}, 1, "No such user: nobody\n"},
        expand_case{"negative_access_refused", "banned", {}, 0, "Can't send mail to: banned\n"},
        expand_case{"mismatched_bracket", "Bob <bob", {}, 1, "Mismatched <, > pair in address: Bob <bob\n"},
        expand_case{"pipe_typed", "|rm", {}, 1, "No |'s in this context\n"},
        expand_case{"comment_skipped", "bob (the (real) bob) alice", {"alice", "bob"}, 0, ""},
        expand_case{"unbalanced_comment", "bob (oops", {"bob"}, 1, "Unbalanced parentheses: bob (oops\n"},
        expand_case{"double_at", "a@b@c", {}, 1, "Unsupported address: a@b@c\n"},
        expand_case{"no_user", "@far.org", {}, 1, "Braindamaged address: @far.org\n"},
        expand_case{"overlong_address", "", {}, 0, ""},
        // Hosts and users that a transport would read as options or as
        // something other than a host name.
        expand_case{"option_as_uucp_host",
                    "-s/path!carol bob",
                    {"bob"},
                    1,
                    "Illegal host name in address: -s/path!carol\n"},
        expand_case{"config_as_uucp_host", "-Ifoo!carol", {}, 1, "Illegal host name in address: -Ifoo!carol\n"},
        expand_case{"option_in_a_later_hop",
                    "hub!-Ifoo!carol",
                    {},
                    1,
                    "Illegal host name in address: hub!-Ifoo!carol\n"},
        expand_case{"empty_hop", "hub!!carol", {}, 1, "Illegal host name in address: hub!!carol\n"},
        expand_case{"dot_first", "hub!.x!carol", {}, 1, "Illegal host name in address: hub!.x!carol\n"},
        expand_case{"option_as_domain",
                    "carol@-oProxyCommand=x",
                    {},
                    1,
                    "Illegal host name in address: carol@-oProxyCommand=x\n"},
        expand_case{"option_in_a_route", "carol%-x", {}, 1, "Illegal host name in address: carol%-x\n"},
        expand_case{"shell_in_a_domain", "carol@x;id", {}, 1, "Illegal host name in address: carol@x;id\n"},
        expand_case{"option_as_remote_user", "hub!-ZU", {}, 1, "Braindamaged address: hub!-ZU\n"},
        expand_case{"option_as_internet_user", "--help@far.org", {}, 1, "Braindamaged address: --help@far.org\n"},
        expand_case{"hyphens_inside_are_fine",
                    "carol@my-host.far-away.org a-b!c-d!carol-x",
                    {"a-b!c-d!carol-x", "carol@my-host.far-away.org"},
                    0,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// In addr_expand mode, each local entry carries the account's identity in parentheses after the
// name.
TEST_F(mail_test, expand_mode_shows_identities) {
  add_account("bob", 10, "Bob Smith");
  expansion x = expand_destinations(addr_expand, "bob");
  EXPECT_EQ(x.destinations, std::vector<std::string>{"bob (Bob Smith)"});
}

// 500 x's plus the domain is longer than one entry can hold. The address is refused whole, with
// one error and an "Unsupported address" note, rather than shortened into some other address.
TEST_F(mail_test, an_address_longer_than_an_entry_is_refused_not_cut) {
  std::string address(500, 'x');
  address += "@far.org";
  expansion x = expand_destinations(addr_send, address);
  EXPECT_TRUE(x.destinations.empty());
  EXPECT_EQ(x.errors, 1);
  EXPECT_NE(notes_of(x).find("Unsupported address: xxx"), std::string::npos);
}

// mail_test::SetUp sets conf.numlist to 20, so the list stops at 21 entries.
TEST_F(mail_test, the_list_keeps_numlist_plus_one_and_says_so_once) {
  std::string names, alias = "many";
  for (int i = 0; i < 25; ++i) {
    // GCC 12 wrongly warns of overlapping copies in std::string here;
    // silenced for this statement only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string n = "u" + std::to_string(10 + i);
#pragma GCC diagnostic pop
    add_account(n);
    names += n + " ";
    alias += " " + n;
  }
  expansion x = expand_destinations(addr_send, names);
  // 25 names are typed and 21 are kept, which is numlist plus one.
  EXPECT_EQ(x.destinations.size(), 21u);
  std::string shown = notes_of(x);
  // find equals rfind only when the truncation note appears at most once, even though four names
  // arrive past the limit. The next check rules out the case where both are npos.
  EXPECT_EQ(shown.find("More than 20 addresses; truncated..\n"), shown.rfind("More than 20"));
  EXPECT_NE(shown.find("More than 20"), std::string::npos);

  // The same 25 names reached through one alias line meet the same limit.
  alias_lines = {alias};
  x = expand_destinations(addr_send, "many");
  EXPECT_EQ(x.destinations.size(), 21u);

  // 300 names: the same, and nothing else happens.
  std::string lots;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC 12's false positive, as above
  // 300 remote addresses check that the limit also holds for non-local entries, far past its edge.
  for (int i = 0; i < 300; ++i) lots += "x" + std::to_string(i) + "@far.org ";
#pragma GCC diagnostic pop
  x = expand_destinations(addr_send, lots);
  EXPECT_EQ(x.destinations.size(), 21u);
}

TEST_F(mail_test, a_name_repeated_in_aliases_and_forward_files_is_expanded_once) {
  add_account("bob");
  // Each level names the next four times: 4^4 lookups of "ghost" before.
  alias_lines = {"a1 a2 a2 a2 a2", "a2 a3 a3 a3 a3", "a3 a4 a4 a4 a4", "a4 ghost ghost ghost ghost, bob"};
  expansion x = expand_destinations(addr_send, "a1");
  EXPECT_EQ(x.destinations, std::vector<std::string>{"bob"});
  // ghost is an unknown user named 4×4×4×4 times, yet it yields one error, so each repeated name
  // is looked up once.
  EXPECT_EQ(x.errors, 1);
  // A forward file naming its own owner again and again is a loop, seen at
  // once rather than six levels down.
  write("users/bob/forward", "bob bob bob bob bob bob bob bob bob bob bob bob bob bob bob bob bob bob bob\n");
  x = expand_destinations(addr_send, "bob");
  std::string shown = notes_of(x);
  size_t warnings = 0;
  // Restarting the search one past each hit counts every "Alias loop" in the notes.
  for (size_t at = shown.find("Alias loop"); at != std::string::npos; at = shown.find("Alias loop", at + 1))
    ++warnings;
  // There is one loop warning per "bob" in the forward file, 19 in all. No destination is left,
  // because bob forwards only to himself.
  EXPECT_EQ(warnings, 19u);
  EXPECT_TRUE(x.destinations.empty());
}

TEST_F(mail_test, forward_files_and_include_files_replace_the_user) {
  add_account("bob");
  add_account("alice");
  write("users/bob/forward", "carol@far.org\nignored second line\n");
  write("system/list", "# the list\nalice\n\nbob\n");
  alias_lines = {"club +" + path("system/list")};
  expansion x = expand_destinations(addr_send, "club");
  EXPECT_EQ(x.destinations, (std::vector<std::string>{"alice", "carol@far.org"}));
  // A missing include file leaves no destinations and writes an entry mentioning "alias" to
  // admin/errors.
  alias_lines = {"broken + " + path("system/none")};
  x = expand_destinations(addr_send, "broken");
  EXPECT_TRUE(x.destinations.empty());
  EXPECT_NE(read("admin/errors").find("alias"), std::string::npos);
}

// The name "../admin" must not be used as a user directory: admin/forward exists, but the name is
// refused with one error.
TEST_F(mail_test, a_name_with_a_path_reads_no_forward_file) {
  write("admin/forward", "carol@far.org\n");
  expansion x = expand_destinations(addr_send, "../admin");
  EXPECT_TRUE(x.destinations.empty());
  EXPECT_EQ(x.errors, 1);
}

// Items split on blanks and commas, empty items are dropped, nested parenthesized comments and
// "name <address>" stay whole, and 200 characters of input come out as 88.
TEST_F(mail_test, the_to_header_is_made_from_the_text_as_typed) {
  EXPECT_EQ(make_to_header("bob alice,, carol"), "bob, alice, carol");
  EXPECT_EQ(make_to_header("bob (Bob (the) Smith) alice "), "bob (Bob (the) Smith), alice");
  EXPECT_EQ(make_to_header("Bob Smith <bob@x.org>"), "Bob Smith <bob@x.org>");
  EXPECT_EQ(make_to_header(std::string(200, 'a')).size(), 88u);
}

// checkname consults mail_alias_hook. The test installs is_mail_alias and puts the old hook back
// at the end, so later tests see the hook they expect.
TEST_F(mail_test, a_new_name_may_not_be_a_mail_alias) {
  auto before = mail_alias_hook;
  mail_alias_hook = is_mail_alias;
  alias_lines = {"staff: bob", "\tcarol"};
  // "Staff" is taken although the alias line reads "staff:" in lower case with a colon.
  EXPECT_FALSE(checkname("Staff"));
  EXPECT_NE(sent().find("( That name is already in use. )"), std::string::npos);
  EXPECT_TRUE(checkname("carol"));  // a continuation line names no alias
  mail_alias_hook = before;
}

}  // namespace
