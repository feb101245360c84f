// The header table: parsing header lines, flags, replies, default headers,
// Message-IDs, the header dialogue, searching and the short date.
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor_fixture.h"
#include "platform/clock.h"

namespace {

using Headers = MessageTest;

TEST_F(Headers, ParsingHeaderLines) {
  const struct {
    const char* line;
    header_id id;
    const char* value;
  } cases[] = {
      {"Subject: hello there", h_subject, "hello there"},
      {"Subject:hello", h_subject, "ello"},  // the character after the colon is taken for the blank
      {"subject:", h_subject, ""},
      {"SUBJECT: loud", h_subject, "loud"},
      {"Message-ID: <1@x>", h_message_id, "<1@x>"},
      {"Article-I.D.: a.b", h_article_id, "a.b"},
      {"Subjects: no", h_none, nullptr},
      {"X-Unknown: y", h_none, nullptr},
      {"  Subject: continuation", h_none, nullptr},
      {"Subject", h_none, nullptr},
  };
  for (const auto& c : cases) {
    clear_headers();
    // Header names match regardless of case but must match exactly ("Subjects" is not a header); a
    // line starting with a blank or with no colon is not a header line.
    EXPECT_EQ(parse_header_line(c.line), c.id) << c.line;
    if (c.value) {
      EXPECT_EQ(header_value(c.id), c.value) << c.line;
    }
  }
  clear_headers();
  parse_header_line("Subject: " + std::string(200, 'x'));
  EXPECT_EQ(header_value(h_subject).size(), 80u) << "values from files are cut to 80";
  set_header(h_subject, std::string(200, 'y'));
  // set_header cuts the 200 characters to 88, more than the 80 kept from files.
  EXPECT_EQ(header_value(h_subject).size(), 88u);
}

TEST_F(Headers, FromSeparatorLines) {
  // A From separator line sets no header of its own but fills From with the first word and Date
  // with what follows the two blanks.
  EXPECT_EQ(parse_header_line("From sam!kim  Wed Dec 16 09:30:26 1992"), h_none);
  EXPECT_EQ(header_value(h_from), "sam!kim");
  EXPECT_EQ(header_value(h_date), "Wed Dec 16 09:30:26 1992");

  parse_header_line("From other  Thu Dec 17 10:00:00 1992");
  EXPECT_EQ(header_value(h_from), "sam!kim") << "a From line counts only while From is empty";
  parse_header_line(">From relay  Fri Dec 18 11:00:00 1992");
  EXPECT_EQ(header_value(h_from), "relay") << ">From always counts";
  EXPECT_EQ(header_value(h_date), "Fri Dec 18 11:00:00 1992");

  clear_headers();
  parse_header_line("from a:b");  // colon too close to the start for a date
  EXPECT_EQ(header_value(h_from), "a:b");
  EXPECT_EQ(header_value(h_date), "from a:b");
  clear_headers();
  parse_header_line("From: Real Name <rn@x>");
  EXPECT_EQ(header_value(h_from), "Real Name <rn@x>");
}

TEST_F(Headers, FlagsFromStaticLists) {
  conf.ignore = {"path", "XREF", "Received"};
  conf.alter = {"subject", "keywords", "To"};
  load_header_flags();
  // The ignore and alter lists match names regardless of case; Xref and To also carry
  // hdr_protected, which the lists do not set, while From, in neither list, gets no flags.
  EXPECT_EQ(headertable[h_path].flags, unsigned{hdr_ignore});
  EXPECT_EQ(headertable[h_xref].flags, unsigned{hdr_ignore | hdr_protected});
  EXPECT_EQ(headertable[h_subject].flags, unsigned{hdr_alter});
  EXPECT_EQ(headertable[h_to].flags, unsigned{hdr_alter | hdr_protected});
  EXPECT_EQ(headertable[h_from].flags, 0u);
  EXPECT_EQ(find_header("message-id"), h_message_id);
  // find_header matches whole names only, so "message" finds nothing.
  EXPECT_EQ(find_header("message"), h_none);
}

TEST_F(Headers, ReplySubjects) {
  const std::string long_subject(70, 's');
  const struct {
    std::string remembered, expected;
  } cases[] = {
      {"lunch", "Re: lunch"},
      {"RE: lunch", "RE: lunch"},
      {"re:lunch", "re:lunch"},
      {"Re: " + long_subject, "Re: " + long_subject},
      {long_subject, "Re: " + long_subject.substr(0, 65)},
      {"", ""},
  };
  for (const auto& c : cases) {
    fake.out.clear();
    remembered.subject = c.remembered;
    remembered.keywords = "k1";
    remembered.message_id = "<id@x>";
    set_header(h_to, "stale");
    reply_headers();
    EXPECT_EQ(header_value(h_subject), c.expected) << c.remembered;
    EXPECT_EQ(header_value(h_keywords), "k1");
    EXPECT_EQ(header_value(h_in_reply_to), "<id@x>");
    EXPECT_EQ(header_value(h_to), "") << "reply headers start from a clear table";
    EXPECT_EQ(fake.out, c.expected.empty() ? "" : "Subject: " + c.expected + "\n");
  }
}

TEST_F(Headers, RememberedCopies) {
  parse_header_line("From: " + std::string(90, 'f'));
  set_header(h_followup_to, "poster");
  remember_headers();
  // The 90 f's were already cut to 80 when parsed from the line.
  EXPECT_EQ(remembered.from.size(), 80u);
  EXPECT_EQ(remembered.followup_to, "poster");
  set_header(h_subject, std::string(88, 's'));
  remember_headers();
  // A subject of 88 is remembered as 84.
  EXPECT_EQ(remembered.subject.size(), 84u);
}

TEST_F(Headers, MessageIds) {
  set_fake_time(627777777 + 36 + 5 * 36 * 36);  // base-36 digits 0, 1, 5, least significant first
  std::string a = make_message_id(), b = make_message_id();
  EXPECT_NE(a, b) << "two IDs in one second differ by the counter";
  EXPECT_EQ(a.substr(0, 4), "<aBF");
  // The tail holds the node name from conf.node followed by ".UUCP".
  EXPECT_EQ(a.substr(a.size() - 19), "k165k@testbox.UUCP>");
  int n = std::stoi(a.substr(4));
  EXPECT_EQ(b, "<aBF" + std::to_string(n + 1) + "k165k@testbox.UUCP>");

  set_fake_time(627777777);
  std::string zero = make_message_id();
  // The counter keeps rising across calls in different seconds: n, n + 1, then n + 2.
  EXPECT_EQ(zero, "<" + std::to_string(n + 2) + "k165k@testbox.UUCP>") << "the value 0 gives no digits";
}

TEST_F(Headers, MessageIdsOfTwoNodesInOneSecondDiffer) {
  set_fake_time(800000000);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child copies the parent's fake time and ID counter at fork, so its ID can only differ from
  // the parent's by something particular to the process; _exit ends the child without running the
  // test framework's exit handling.
  if (pid == 0) {
    std::string id = make_message_id();
    _exit(::write(pipes[1], id.data(), id.size()) < 0 ? 1 : 0);
  }
  close(pipes[1]);
  char buf[200];
  ssize_t n = ::read(pipes[0], buf, sizeof buf);
  close(pipes[0]);
  waitpid(pid, nullptr, 0);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buf, n), make_message_id());
}

TEST_F(Headers, DefaultHeaders) {
  conf.replyto = "%A@%n";
  conf.organ = "Junction";
  set_fake_time(800000000);
  set_header(h_organization, "kept");
  std::string tmpl = "%A (%W)";
  fill_default_headers(&tmpl);
  // The angle brackets come from the fixture's expansion stub, so Reply-To and From are passed
  // through expansion; an Organization already set is kept.
  EXPECT_EQ(header_value(h_reply_to), "<%A@%n>");
  EXPECT_EQ(header_value(h_organization), "kept");
  EXPECT_EQ(header_value(h_from), "<%A (%W)>");
  EXPECT_FALSE(header_value(h_message_id).empty());
  std::string expected = header_date(800000000);
  EXPECT_EQ(header_value(h_date), expected);
  EXPECT_EQ(expected.size(), 31u) << expected;  // "Tue, 09 May 1995 06:13:20 +0000": four-digit year, numeric zone
  EXPECT_EQ(expected.substr(12, 4), "1995") << expected;

  clear_headers();
  fill_default_headers(nullptr);
  EXPECT_EQ(header_value(h_from), "") << "no template, no From";
}

TEST_F(Headers, AskHeadersAndDialogue) {
  set_header(h_keywords, "given");
  fake.answers = {"a summary"};
  // Names are matched regardless of case and unknown ones are skipped; only Summary is empty, so
  // it is the only one asked, with a prompt spelled as in the table.
  ask_headers({"KEYWORDS", "summary", "Nonesuch"});
  EXPECT_EQ(fake.prompts, std::vector<std::string>{"Summary: "}) << "only empty headers are asked";
  EXPECT_EQ(header_value(h_summary), "a summary");

  conf.alter = {"Subject", "Newsgroups", "Keywords"};  // Newsgroups is protected
  load_header_flags();
  set_header(h_subject, "old");
  fake = fake_terminal{};
  // Trace: 1 chooses Subject and "new subject" replaces it; ? lists again; 9 is beyond the list
  // and chooses nothing; 2 chooses Keywords, because the protected Newsgroups is not listed; "kw"
  // replaces it; the empty line ends. That makes seven prompts.
  fake.answers = {"1", "new subject", "?", "9", "2", "kw", ""};
  header_dialogue();
  EXPECT_EQ(header_value(h_subject), "new subject");
  EXPECT_EQ(header_value(h_keywords), "kw");
  EXPECT_EQ(fake.carries[1], "old") << "the old value starts the input";
  EXPECT_EQ(fake.prompts[1], "< 1> Subject      : ");
  EXPECT_EQ(fake.out.rfind("\n< 1> Subject      : old\n< 2> Keywords     : given\n\nChange #", 0), 0u) << fake.out;
  EXPECT_NE(fake.out.find("< 1> Subject      : new subject\n"), std::string::npos) << "? lists again";
  EXPECT_EQ(fake.prompts.size(), 7u);
}

TEST_F(Headers, DialogueNumbersOfAnySize) {
  conf.alter = {"Subject"};
  load_header_flags();
  set_header(h_subject, "old");
  // The most negative number has no magnitude of its own; it and any other
  // number beyond the list choose nothing. A minus sign is ignored.
  fake.answers = {"-9223372036854775808", "99999999999999999999999", "-1", "new", ""};
  header_dialogue();
  EXPECT_EQ(header_value(h_subject), "new");
  // The three numbers give three prompts; "-1" is read as 1 and chooses Subject, then come the
  // value prompt and the ending empty line.
  EXPECT_EQ(fake.prompts.size(), 5u);
}

TEST_F(Headers, Search) {
  set_header(h_keywords, "Kermit Protocol");
  // Header values are searched for the text regardless of case.
  EXPECT_TRUE(search_headers("PROTOCOL"));
  EXPECT_FALSE(search_headers("zmodem"));
}

TEST_F(Headers, ShortDates) {
  const struct {
    const char* date;
    const char* expected;
  } cases[] = {
      {"Wed Dec 16 09:30:26 1992", "16 Dec 92"},
      {"Wed Dec  6 09:30:26 1992", " 6 Dec 92"},
      {"Wed, 16 Dec 92 09:30:26 GMT", "16 Dec 92"},
      {"Wed, 6 Dec 92 09:30:26 GMT", " 6 Dec 92"},
      {"16 Dec 1992 09:30:26 GMT", "16 Dec 92"},
      {"Sun, 6 Jan 2008 12:00:00 +0000", " 6 Jan 08"},
      {"Sun, 06 Jan 2008 12:00:00 +0100", "06 Jan 08"},  // the form new articles carry
      {"no digits", ""},
  };
  // Each date becomes day, month and two-digit year; a one-digit day gets a leading blank, "06" is
  // kept as written, and with no digits the result is empty.
  for (const auto& c : cases) EXPECT_EQ(short_date(c.date), c.expected) << c.date;
}

}  // namespace
