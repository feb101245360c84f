// Messages leaving for the Internet and coming in from it: dotted hosts,
// encoded words, MIME headers for 8-bit bodies, and decoding what others
// send back into the PC's character set.
#include <gtest/gtest.h>

#include "base/settings.h"
#include "editor/internet.h"
#include "editor_fixture.h"

namespace {

using Internet = MessageTest;

// Undo Q-encoded UTF-8 words the way a news reader does, for checking.
std::string decoded_utf8(const std::string& value) { return decode_words(value); }

TEST_F(Internet, DomainIsDottedNodeOrNodeDotUucp) {
  conf.node = "junction";
  EXPECT_EQ(internet_domain(), "junction.UUCP");
  conf.node = "bbs.example.org";
  EXPECT_EQ(internet_domain(), "bbs.example.org");
}

TEST_F(Internet, EncodedWordsForEightBitText) {
  EXPECT_EQ(encode_words("plain ASCII (stays)"), "plain ASCII (stays)");
  // Code page 437: e acute 0x82, e grave 0x8A, one half 0xAB.
  std::string cp437 = "Caf\x82 cr\x8Ame \xAB ? ?";
  std::string word = encode_words(cp437);
  EXPECT_EQ(word, "=?UTF-8?Q?Caf=C3=A9_cr=C3=A8me_=C2=BD_=3F_=3F?=");
  EXPECT_EQ(decoded_utf8(word), cp437) << "decodes to the same PC text";
  // A long text is folded into several words, none longer than 75 and no
  // character split between two.
  std::string longer(60, '\x82');
  std::string folded = encode_words(longer);
  size_t start = 0;
  while (start < folded.size()) {
    size_t end = folded.find("\n ", start);
    std::string w = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(w.size(), 75u) << w;
    EXPECT_EQ(w.find("=C3?="), std::string::npos) << "a character is split: " << w;
    start = end == std::string::npos ? folded.size() : end + 2;
  }
  EXPECT_EQ(decode_words(folded), longer);
  // Text already in UTF-8 (a static file written with a UTF-8 editor).
  EXPECT_EQ(encode_words("Z\xC3\xBCrich"), "=?UTF-8?Q?Z=C3=BCrich?=");
}

TEST_F(Internet, OutgoingMessage) {
  conf.node = "junction";
  conf.uucpname = "junction";
  std::string stored =
      "Newsgroups: alt.bbs\n"
      "Subject: Caf\x82\n"
      "From: ann@junction (Ann Ex\x84mple)\n"
      "Reply-To: \"B\x94rje\" <borje@Junction>\n"
      "Message-ID: <abc@junction.UUCP>\n"
      "Organization: Sm\x94rg\x86sbord\n"
      "Content-Type: text/plain\n"
      "\n"
      "Box \xC4\xC4 and \x82\n";
  std::string out = internet_message(stored, {"Cancel-Lock: sha256:xyz"});
  EXPECT_EQ(out,
            "Newsgroups: alt.bbs\n"
            "Subject: =?UTF-8?Q?Caf=C3=A9?=\n"
            "From: ann@junction.UUCP (=?UTF-8?Q?Ann_Ex=C3=A4mple?=)\n"
            "Reply-To: =?UTF-8?Q?B=C3=B6rje?= <borje@junction.UUCP>\n"
            "Message-ID: <abc@junction.UUCP>\n"
            "Organization: =?UTF-8?Q?Sm=C3=B6rg=C3=A5sbord?=\n"
            "Cancel-Lock: sha256:xyz\n"
            "MIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n"
            "Box \xE2\x94\x80\xE2\x94\x80 and \xC3\xA9\n");
  // An ASCII article keeps its headers and gets no MIME headers; other
  // hosts and dotted names are left alone.
  std::string ascii = "From: bob@elsewhere (Bob)\nSubject: hi\n\nbody\n";
  EXPECT_EQ(internet_message(ascii, {}), ascii);
}

TEST_F(Internet, IncomingCharsets) {
  const struct {
    const char* text;
    const char* charset;
    const char* cp437;
  } bodies[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", "utf-8", "caf\x82 ?"},  // the euro sign has no PC character
      {"caf\xE9", "ISO-8859-1", "caf\x82"},
      {"caf\x82", "", "caf\x82"},  // no charset: the PC's own, as always
      {"caf\x82", "x-unknown", "caf\x82"},
  };
  for (const auto& b : bodies) EXPECT_EQ(from_charset(b.text, b.charset), b.cp437) << b.text;
  EXPECT_EQ(decode_words("=?iso-8859-1?q?J=F6rg?= =?UTF-8?B?w7w=?= and more"), "J\x94rg\x81 and more");
  EXPECT_EQ(decode_words("no =?bad word"), "no =?bad word");
  EXPECT_EQ(content_charset("text/plain; charset=\"UTF-8\"; format=flowed"), "utf-8");
  EXPECT_EQ(content_charset("text/plain"), "");
}

}  // namespace
