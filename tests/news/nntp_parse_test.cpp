// The parsers of a news server's answers and of the "nntp" setting, on
// well-formed and hostile input.
#include <gtest/gtest.h>

#include "sections/news/nntp_parse.h"

// Tests the parsers of news-server replies and of the "nntp" setting against tables of valid and
// malformed input. parse_status takes a three-digit code and the text after one space, and gives
// -1 for a rejected line. parse_group reads count, low and high; overview_field and hdr_field give
// an article number and one field's value. unstuff_line undoes dot-stuffing, and parse_server
// fills host, port, TLS flags, CA file and timeout, or sets an error. Control characters in server
// text come back as blanks.
TEST(NntpParse, StatusLines) {
  // A code of -1 marks a rejected line: four or two digits, 600, no digits, an empty line, or a
  // tab where the space belongs. The escape byte in the 441 line comes back as a blank.
  struct {
    const char* line;
    int code;
    const char* text;
  } cases[] = {
      {"211 3 1 3 kobble.test", 211, "3 1 3 kobble.test"},
      {"200", 200, ""},
      {"441 Posting refused\x1b[2J", 441, "Posting refused [2J"},
      {"2110 four digits", -1, ""},
      {"21", -1, ""},
      {"600 beyond five", -1, ""},
      {"abc no code", -1, ""},
      {"", -1, ""},
      {"211\tx", -1, ""},
  };
  for (const auto& c : cases) {
    nntp_status st = parse_status(c.line);
    EXPECT_EQ(st.code, c.code) << c.line;
    // Only accepted lines carry text worth comparing.
    if (c.code > 0) {
      EXPECT_EQ(st.text, c.text) << c.line;
    }
  }
}

TEST(NntpParse, GroupAnswers) {
  group_numbers g;
  ASSERT_TRUE(parse_group("3 1 3 kobble.test", g));
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.low, 1);
  EXPECT_EQ(g.high, 3);
  ASSERT_TRUE(parse_group("0 5 4 empty.group", g));  // an empty group's low may pass its high
  EXPECT_EQ(g.high, 4);
  // Rejected: a count that is not a number, a negative count, a high of 2147483648 (one past the
  // largest 32-bit int), missing fields, a plus sign, and a count too large for any integer.
  for (const char* bad :
       {"", "x 1 3 g", "-1 1 3 g", "3 1 2147483648 g", "3 1", "3 1 +3 g", "99999999999999999999 1 3"})
    EXPECT_FALSE(parse_group(bad, g)) << bad;
}

TEST(NntpParse, OverviewAndHdrLines) {
  // Field 0 is the article number and the standard overview fields follow in order. The last field
  // carries its own "Xref: " name, which is stripped from the value. Field names are matched in
  // any case.
  std::string line = "12\tA subject\tFay <fay@x>\tdate\t<id@x>\t<ref@x>\t100\t3\tXref: host kobble.test:12";
  long n = 0;
  std::string v;
  ASSERT_TRUE(overview_field(line, "subject", n, v));
  EXPECT_EQ(n, 12);
  EXPECT_EQ(v, "A subject");
  ASSERT_TRUE(overview_field(line, "From", n, v));
  EXPECT_EQ(v, "Fay <fay@x>");
  ASSERT_TRUE(overview_field(line, "Xref", n, v));
  EXPECT_EQ(v, "host kobble.test:12");
  // A short line: the fields it lacks are empty, not an error.
  ASSERT_TRUE(overview_field("7\tOnly a subject", "Lines", n, v));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(v, "");
  // Control characters (a terminal's escape, NUL) never reach the caller.
  ASSERT_TRUE(overview_field(std::string("8\tBad\x1b[2J\0x", 11), "Subject", n, v));
  // The string is built with a length of 11 so that its NUL is kept; the escape and the NUL each
  // became a blank.
  EXPECT_EQ(v, "Bad [2J x");
  // The number must be a positive decimal at the very start of the line, no larger than
  // 2147483647.
  for (const char* bad : {"", "0\tzero", "-5\tnegative", "abc\tx", "2147483648\ttoo big", "\tno number", " 5\tx"})
    EXPECT_FALSE(overview_field(bad, "Subject", n, v)) << bad;
  // An HDR line is a number, a space and the value; a bare number gives an empty value.
  ASSERT_TRUE(hdr_field("5 Re: something", n, v));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(v, "Re: something");
  ASSERT_TRUE(hdr_field("6", n, v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(hdr_field("x value", n, v));
  // Tells whether a header is one of the standard overview fields, in any case; Xref, carried only
  // as an extra field, is not.
  EXPECT_TRUE(overview_has("message-id"));
  EXPECT_FALSE(overview_has("Xref"));
}

TEST(NntpParse, DotStuffing) {
  struct {
    const char* in;
    bool end;
    const char* out;
  } cases[] = {{"..line", false, ".line"}, {".", true, "."}, {"plain", false, "plain"}, {"", false, ""}};
  for (const auto& c : cases) {
    // A leading doubled dot loses one dot. A lone dot ends the text and is left as it is. Other
    // lines pass unchanged.
    std::string l(c.in);
    EXPECT_EQ(unstuff_line(l), c.end) << c.in;
    EXPECT_EQ(l, c.out) << c.in;
  }
}

// Defaults seen in the rows are port 119, port 563 for the nntps scheme, timeout 30 and no CA
// file. A bracketed IPv6 address loses its brackets and a trailing slash is dropped. Words after
// the address set STARTTLS, the CA file and the timeout.
TEST(NntpParse, ServerSetting) {
  struct {
    const char* value;
    const char* host;
    int port;
    bool tls, starttls;
    const char* ca;
    int timeout;
  } good[] = {
      {"news.example.org", "news.example.org", 119, false, false, "", 30},
      {"news.example.org:1119", "news.example.org", 1119, false, false, "", 30},
      {"nntps://news.example.org", "news.example.org", 563, true, false, "", 30},
      {"NNTPS://[::1]:5630/", "::1", 5630, true, false, "", 30},
      {"nntp://127.0.0.1:119 starttls ca=/etc/kobble/ca.pem timeout=5", "127.0.0.1", 119, false, true,
       "/etc/kobble/ca.pem", 5},
  };
  for (const auto& c : good) {
    nntp_server s = parse_server(c.value);
    EXPECT_EQ(s.error, "") << c.value;
    EXPECT_EQ(s.host, c.host) << c.value;
    EXPECT_EQ(s.port, c.port) << c.value;
    EXPECT_EQ(s.tls, c.tls) << c.value;
    EXPECT_EQ(s.starttls, c.starttls) << c.value;
    EXPECT_EQ(s.ca_file, c.ca) << c.value;
    EXPECT_EQ(s.timeout, c.timeout) << c.value;
  }
  // Each of these sets an error: a port outside 1..65535 or not a number, a ";" in the host, a
  // host starting with "-", an unknown word, a timeout not above zero, an unclosed bracket, and a
  // scheme with no host.
  for (const char* bad : {"", "host:0", "host:65536", "host:abc", "ho;st", "-oProxyCommand=x", "host bogus",
                          "host timeout=0", "host timeout=-5", "[::1", "nntps://", "host:-1"})
    EXPECT_NE(parse_server(bad).error, "") << bad;
}
