// Message files: the display with its modes and paging, writing messages,
// copying bodies, the line buffer's files, quoting and signatures, and
// message files that are damaged or are not files at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/call.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/headers.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor_fixture.h"

namespace {

using Display = MessageTest;
using Writing = MessageTest;
using Quoting = MessageTest;

// A sample article with a Subject that has a continuation line and an unknown X-Odd header, so the
// display tests can check how such lines follow the header before them.
const char* article =
    "Path: junction!sam\n"
    "From: sam@junction (Sam)\n"
    "Newsgroups: alt.bbs\n"
    "Subject: Kermit\n"
    "  continued subject\n"
    "X-Odd: kept\n"
    "Message-ID: <1@junction>\n"
    "\n"
    "Hello World\n"
    "Second line\n";

// Articles from the network with a charset are shown in the PC's set (the
// terminal translates that for a UTF-8 caller); a file without one, and
// the all-headers view, show the bytes as they stand.
TEST_F(Display, IncomingCharsetsInThePcSet) {
  // Each case pairs a file with what the normal display shows: a charset-tagged article has its
  // encoded words and body converted, quoted-printable text is decoded, and a file with no charset
  // is shown unchanged.
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"From: j@x.org (=?ISO-8859-1?Q?J=F6rg?=)\nSubject: =?UTF-8?Q?Caf=C3=A9?= ok\n"
       "Content-Type: text/plain; charset=UTF-8\n\ncaf\xC3\xA9 \xE2\x94\x80 \xE2\x82\xAC\n",
       "From: j@x.org (J\x94rg)\nSubject: Caf\x82 ok\nContent-Type: text/plain; charset=UTF-8\n\n"
       "caf\x82 \xC4 ?\n"},
      {"From: k@x.org\nContent-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\nK=E4se und Br=\not\n",
       "From: k@x.org\nContent-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\nK\x84se und Br\not\n"},
      // An old file: no charset, the PC's own bytes, exactly as before.
      {"From: sam@junction (S\x82"
       "bastien)\nSubject: caf\x82 =?\n\n\xC4\xC4 caf\x82\n",
       "From: sam@junction (S\x82"
       "bastien)\nSubject: caf\x82 =?\n\n\xC4\xC4 caf\x82\n"},
  };
  // Each file is shown twice: in mode 0, then in mode 1, where it must appear exactly as written.
  for (const auto& c : cases) {
    write("n", c.file);
    fake.out.clear();
    ASSERT_EQ(display_message(path("n"), 0), 0);
    EXPECT_EQ(fake.out, c.shown);
    fake.out.clear();
    displaymode = 1;
    display_message(path("n"), 0);
    EXPECT_EQ(fake.out, c.file) << "all headers: as it stands";
  }
}

TEST_F(Display, ModesHideIgnoredHeadersAndRotateTheBody) {
  // Path and Subject are hidden; load_header_flags must follow, so the new ignore list takes
  // effect before display.
  conf.ignore = {"path", "subject"};
  load_header_flags();
  write("a", article);

  EXPECT_EQ(display_message(path("a"), 0), 0);
  EXPECT_EQ(fake.out,
            "From: sam@junction (Sam)\nNewsgroups: alt.bbs\nMessage-ID: <1@junction>\n"
            "\nHello World\nSecond line\n")
      << "a continuation and an unknown header follow the hide flag of the line before";
  EXPECT_EQ(current_article_file, path("a"));
  // The subject is remembered even though it is hidden from the display.
  EXPECT_EQ(remembered.subject, "Kermit");
  EXPECT_EQ(remembered.message_id, "<1@junction>");

  fake.out.clear();
  displaymode = 1;
  EXPECT_EQ(display_message(path("a"), 0), 0);
  EXPECT_EQ(fake.out, article);
  EXPECT_EQ(displaymode, 0) << "every display returns to normal";

  fake.out.clear();
  // Mode 2 rotates each body letter by 13 places and leaves the headers alone, so a second
  // rotation gives the text back; digits and punctuation stay as they are.
  displaymode = 2;
  display_message(path("a"), 0);
  EXPECT_NE(fake.out.find("From: sam@junction (Sam)\n"), std::string::npos) << "headers are not rotated";
  EXPECT_NE(fake.out.find("\nUryyb Jbeyq\nFrpbaq yvar\n"), std::string::npos);

  // Rotating the rotated text gives the text back.
  write("r", "From: x\n\nUryyb Jbeyq, 123 [NZ]\n");
  fake.out.clear();
  displaymode = 2;
  display_message(path("r"), 0);
  EXPECT_EQ(fake.out, "From: x\n\nHello World, 123 [AM]\n");
}

TEST_F(Display, PagingCountsScreenLinesAndStops) {
  // With three lines a page: "Subject", the blank line and "one" fill the first page; the
  // 160-character line needs three screen lines, so it fills a page of its own; "two" leaves room,
  // but the form feed asks at once. That makes three questions in all.
  fake.page_length = 3;
  // A line of 160 characters takes three screen lines; a form feed asks
  // at once and starts a new page.
  write("p", "Subject: s\n\none\n" + std::string(160, 'x') + "\ntwo\n\fthree\nfour\n");
  display_message(path("p"), 0);
  EXPECT_EQ(fake.more_asked, 3);
  EXPECT_EQ(fake.out, "Subject: s\n\none\n[more]" + std::string(160, 'x') + "\n[more]two\n^L\n[more]\rthree\nfour\n");

  fake = fake_terminal{};
  fake.page_length = 2;
  // With two lines a page and the first question declined, the display stops after the blank line
  // but still counts as a successful display.
  fake.more_answers = {false};
  display_message(path("p"), 0);
  EXPECT_EQ(fake.out, "Subject: s\n\n[more]") << "declining the more question stops";
  EXPECT_EQ(current_article_file, path("p")) << "a stopped display still succeeded";

  fake = fake_terminal{};
  fake.interrupt_at = 2;
  display_message(path("p"), 0);
  EXPECT_EQ(fake.lines.size(), 3u) << "a blank typed during output stops it";
}

TEST_F(Display, FromAnOffsetUpToTheLetterEnd) {
  // Letters in one file end at a line of four bytes of value 1, so a display from offset 0 stops
  // after the first letter's body.
  std::string box =
      "From: one\nSubject: first\n\nbody one\n\1\1\1\1\nFrom: two\nSubject: second\n\nbody two\n\1\1\1\1\n";
  write("box", box);
  // The offset of the second letter is taken from the text itself, so display_open_message and
  // read_headers both start at its From line.
  int32_t second = static_cast<int32_t>(box.find("From: two"));
  display_message(path("box"), 0);
  EXPECT_EQ(fake.out, "From: one\nSubject: first\n\nbody one\n");
  fake.out.clear();

  FILE* f = fopen(path("box").c_str(), "r");
  // display_open_message reads from the FILE it is given and records the name it is passed, not
  // the file's path, as the current article.
  EXPECT_EQ(display_open_message("mailbox", f, second), 0);
  fclose(f);
  EXPECT_EQ(fake.out, "From: two\nSubject: second\n\nbody two\n");
  EXPECT_EQ(current_article_file, "mailbox");

  read_headers(msgsource{true, path("box"), second, 0});
  EXPECT_EQ(header_value(h_subject), "second");
}

TEST_F(Display, FailuresAreReportedAndChangeNothing) {
  current_article_file = "before";
  displaymode = 2;
  // A missing file returns -1 and is reported both as a notice and as an error.
  EXPECT_EQ(display_message(path("missing"), 0), -1);
  EXPECT_NE(notices.find("read text: "), std::string::npos) << notices;
  EXPECT_NE(errors().find("read text: "), std::string::npos);
  write("a", article);
  // A negative offset makes the seek fail; the notices from the two functions differ by one word,
  // as the expected texts show.
  EXPECT_EQ(display_message(path("a"), -5), -1);
  EXPECT_NE(notices.find("read text fseek: "), std::string::npos) << notices;
  FILE* f = fopen(path("a").c_str(), "r");
  EXPECT_EQ(display_open_message("mailbox", f, -5), -1);
  fclose(f);
  EXPECT_NE(notices.find("read tex fseek: "), std::string::npos) << notices;
  // Failed displays leave the current article and the display mode as they were, whereas a
  // successful display returns the mode to 0.
  EXPECT_EQ(current_article_file, "before");
  EXPECT_EQ(displaymode, 2);
}

// Articles come from outside: none of these may crash, hang or be taken
// for more than they are.
TEST_F(Display, DamagedAndStrangeFiles) {
  std::string binary = "Subject: bin\n\n";
  // Every byte value except 1 appears once; byte 1 is replaced with 2, so no letter-end line can
  // form and the whole file stays one letter.
  for (int c = 0; c < 256; ++c) binary.push_back(static_cast<char>(c == '\1' ? 2 : c));
  write("binary", binary);
  EXPECT_EQ(display_message(path("binary"), 0), 0);

  std::string huge = "Subject: " + std::string(5000, 'h') + "\nFrom: real\n\n" + std::string(7000, 'b') + "\n";
  write("long", huge);
  fake.lines.clear();
  EXPECT_EQ(display_message(path("long"), 0), 0);
  // The subject is kept to 80 characters.
  EXPECT_EQ(header_value(h_subject), std::string(80, 'h'));
  EXPECT_EQ(header_value(h_from), "real") << "the rest of a long line is not a header";
  // The 5000-character Subject needs 10 pieces (9 × 511 = 4599, remainder 401), From and the blank
  // line add one each, and the 7000-character body needs 14 (13 × 511 = 6643, remainder 357).
  EXPECT_EQ(fake.lines.size(), 10u + 1 + 1 + 14) << "lines are shown in pieces of 511 characters";

  write("nohead", "just a body line\nand another\n");
  // A file with no header lines still displays, and reading its headers leaves the subject empty.
  EXPECT_EQ(display_message(path("nohead"), 0), 0);
  read_headers(msgsource{true, path("nohead"), 0, 0});
  EXPECT_EQ(header_value(h_subject), "");

  write("noend", "From: x\nSubject: no end");
  read_headers(msgsource{true, path("noend"), 0, 0});
  EXPECT_EQ(header_value(h_subject), "no end") << "headers run to the end of the file";

  write("late", "Subject: first\n\nbody\nFrom: in the body\nSubject: second\n\nmore\n");
  read_headers(msgsource{true, path("late"), 0, 0});
  EXPECT_EQ(header_value(h_subject), "second") << "reading goes on past an empty line until From is known";

  mkdir(path("dir").c_str(), 0755);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  // A directory, a FIFO and a device are each refused: -1, nothing shown and no headers read; the
  // device case also logs an error.
  for (const std::string& p : {path("dir"), path("fifo"), std::string("/dev/zero")}) {
    fake.out.clear();
    EXPECT_EQ(display_message(p, 0), -1) << p;
    EXPECT_EQ(fake.out, "");
    read_headers(msgsource{true, p, 0, 0});
    EXPECT_TRUE(header_value(h_from).empty());
  }
  EXPECT_NE(errors().find("Attempt to read/write a device"), std::string::npos);
}

TEST_F(Writing, MessageFilesOfTheThreeKinds) {
  // For a local post the comment line from conf.comment is written in place of a Comments header.
  conf.comment = "%o";
  draft text;
  text.lines = {"body 1", "body 2"};
  set_header(text.headers, h_subject, "s");
  set_header(text.headers, h_from, "f");
  set_header(text.headers, h_date, "d");

  EXPECT_EQ(write_message(text, path("local"), kind_local_post), 0);
  EXPECT_EQ(read("local"), "Subject: s\nFrom: f\n<%o>\nDate: d\n\nbody 1\nbody 2\n")
      << "the comment line stands where Comments would";

  set_header(text.headers, h_comments, "c");
  EXPECT_EQ(write_message(text, path("other"), kind_other), 0);
  EXPECT_EQ(read("other"), "Subject: s\nFrom: f\nComments: c\nDate: d\n\nbody 1\nbody 2\n");

  set_header(text.headers, h_comments, "");
  size_t first = read("other").size();
  // Appending with the extra argument true adds the message after the first with one "From <%A>  "
  // separator before it; the first message written has none.
  EXPECT_EQ(write_message(text, path("other"), kind_append, true), 0);
  std::string both = read("other");
  EXPECT_EQ(both.find("From <%A>  "), first) << both;
  EXPECT_EQ(both.find("From <%A>  ", first + 1), std::string::npos);

  // The body may come from a stretch of another file.
  write("src", "0123456789abcdef");
  draft part;
  set_header(part.headers, h_subject, "part");
  // Offset 4 and length 6 take "456789" from the source, and no line feed is added after the body.
  part.body = msgsource{true, path("src"), 4, 6};
  EXPECT_EQ(write_message(part, path("part"), kind_other), 0);
  EXPECT_EQ(read("part"), "Subject: part\n\n456789");
  EXPECT_TRUE(header_value(h_subject).empty()) << "a draft is written from its own headers";
}

TEST_F(Writing, TheEditorHandsOnItsMessageAsADraft) {
  linebuffer.add("typed");
  set_header(h_subject, "typed here");
  // take_draft copies the headers and lines as they are at the call, so later changes to the
  // editor's state leave the draft alone.
  draft d = take_draft();
  set_header(h_subject, "changed later");
  linebuffer.add("more");
  EXPECT_EQ(header_value(d.headers, h_subject), "typed here");
  EXPECT_EQ(d.lines, std::vector<std::string>{"typed"});
  EXPECT_FALSE(d.body.in_file);

  // When the text is in a work file, the draft's body points to that file and carries no lines.
  linebuffer.in_file = true;
  linebuffer.work_file = path("_edit");
  d = take_draft();
  EXPECT_TRUE(d.body.in_file);
  EXPECT_EQ(d.body.path, path("_edit"));
  EXPECT_TRUE(d.lines.empty());
}

TEST_F(Writing, RefusalsAndFailures) {
  // Devices are refused by both write_message and writefile.
  EXPECT_EQ(write_message(draft{}, "/dev/null", kind_other), -1);
  EXPECT_NE(errors().find("Attempt to read/write a device"), std::string::npos);
  EXPECT_EQ(writefile("/dev/null"), -1);

  EXPECT_EQ(write_message(draft{}, path("nodir/x"), kind_other), -1);
  EXPECT_NE(notices.find("write text: "), std::string::npos) << notices;
  EXPECT_EQ(writefile(path("nodir/x")), -1);
  EXPECT_NE(notices.find("writefile: "), std::string::npos) << notices;

  // A body that cannot be read leaves no half-written article behind.
  draft unreadable;
  // The body's file does not exist, so the append fails and no file is left at the target path.
  set_header(unreadable.headers, h_subject, "s");
  unreadable.body = msgsource{true, path("gone"), 0, 0};
  EXPECT_EQ(write_message(unreadable, path("new"), kind_other), -1);
  EXPECT_NE(notices.find("append: "), std::string::npos);
  struct stat st {};
  EXPECT_NE(stat(path("new").c_str(), &st), 0);
}

TEST_F(Writing, AppendingBodies) {
  write("src", "line one\nline two\n\1\1\1\1\nnext letter\n");
  // A length of 0 with "ab" still stops at the letter end, so the marker line after the body is
  // not copied.
  EXPECT_EQ(append_body(path("out"), msgsource{true, path("src"), 0, 0}, "ab"), 0);
  EXPECT_EQ(read("out"), "line one\nline two\n") << "a length of 0 copies up to the letter end";

  std::string big(20000, 'z');
  // A single byte of value 1 at position 19990 shows the difference between the two modes.
  big[19990] = '\1';
  write("big", big);
  EXPECT_EQ(append_body(path("bin"), msgsource{true, path("big"), 0, 20000}, "ab"), 0);
  EXPECT_EQ(read("bin"), big) << "binary copies are exact";
  EXPECT_EQ(append_body(path("txt"), msgsource{true, path("big"), 0, 20000}, "a"), 0);
  EXPECT_EQ(read("txt"), big.substr(0, 19990)) << "text mode cuts the last part at byte 1";

  EXPECT_EQ(append_body("/dev/null", msgsource{true, path("src"), 0, 0}, "a"), 0) << "append may write to a device";
}

TEST_F(Writing, LineBufferFiles) {
  // buflines 6 leaves room for 4 lines. The 100-character line is split into 84 and 16, and with
  // "short" that makes the three lines read; "three" and the rest do not fit.
  conf.buflines = 6;  // room for 4 lines
  write("text", "short\n" + std::string(100, 'L') + "\nthree\nfour\nfive\n");
  EXPECT_TRUE(readfile(path("text"), false));
  EXPECT_EQ(linebuffer.lines, (std::vector<std::string>{"short", std::string(84, 'L'), std::string(16, 'L')}))
      << "long lines continue as the next line; capacity minus 1 lines are read";

  // writefile gives each buffer line its own line feed, so the split line stays split in the copy.
  EXPECT_EQ(writefile(path("copy")), 0);
  EXPECT_EQ(read("copy"), "short\n" + std::string(84, 'L') + "\n" + std::string(16, 'L') + "\n");

  // A failed read reports a notice and leaves the buffer empty.
  EXPECT_FALSE(readfile(path("missing"), false));
  EXPECT_NE(notices.find("readfile: "), std::string::npos);
  EXPECT_EQ(linebuffer.count(), 0);

  // The answers "yes" and then "no" are taken by the two create prompts for the missing plan. The
  // prompt names the file by its base name. An empty name and a device both fail.
  fake.answers = {"yes", "no"};
  EXPECT_TRUE(readfile(path("plan"), true));
  EXPECT_FALSE(readfile(path("plan"), true));
  EXPECT_EQ(fake.prompts[0], "\nCreate plan? ");
  EXPECT_FALSE(readfile("", true));
  EXPECT_FALSE(readfile("/dev/zero", false));
}

TEST_F(Quoting, QuotedLinesUnderTheWritesLine) {
  conf.quote = "+-+-+-+-";  // only 6 characters of the prefix are used
  // Only "+-+-+-" is used, followed by a space, so the quoted 90-character line shows 77 q's after
  // the 7-character prefix, 84 characters in all.
  write("a", std::string("From: sam\nSubject: Kermit\n\nfirst\n") + std::string(90, 'q') + "\n");
  remembered.from = "sam";
  remembered.subject = "Kermit";
  quote_message(msgsource{true, path("a"), 0, 0});
  EXPECT_EQ(linebuffer.lines,
            (std::vector<std::string>{"sam writes:", "", "+-+-+- first", "+-+-+- " + std::string(77, 'q'), ""}));
  EXPECT_EQ(header_value(h_subject), "Re: Kermit");
  EXPECT_NE(fake.out.find("Subject: Re: Kermit\n\nNOTE - Please delete any unnecessary text in the\n"
                          "       quoted message, as it tends to get annoying...\n"),
            std::string::npos);

  write("empty", "From: sam\nSubject: nothing\n");
  quote_message(msgsource{true, path("empty"), 0, 0});
  EXPECT_EQ(linebuffer.lines, (std::vector<std::string>{"sam writes:", "", ""})) << "no body: three lines";

  // buflines 7 leaves room for 5 lines: the "writes:" line, a blank, two quoted lines and the
  // closing blank.
  conf.buflines = 7;  // room for 5: two quoted lines at most
  write("many", "Subject: x\n\n1\n2\n3\n4\n");
  quote_message(msgsource{true, path("many"), 0, 0});
  EXPECT_EQ(linebuffer.count(), 5);
  EXPECT_EQ(linebuffer.line(4), "+-+-+- 2");

  linebuffer.lines = {"untouched"};
  // A source that cannot be opened leaves the buffer as it was.
  quote_message(msgsource{true, path("missing"), 0, 0});
  EXPECT_EQ(linebuffer.lines, std::vector<std::string>{"untouched"});
}

// A followup to an article from the network quotes it in the PC's set, so
// that it leaves again as one UTF-8 text with what the caller adds.
TEST_F(Quoting, IncomingCharsetsInThePcSet) {
  // The body is quoted-printable UTF-8 and the From name is an encoded word; both are converted
  // before quoting, so the writes line and the quoted line are in the PC's set.
  write("u",
        "From: j@x.org (=?UTF-8?Q?J=C3=B6rg?=)\nContent-Type: text/plain; charset=utf-8\n"
        "Content-Transfer-Encoding: quoted-printable\n\nK=C3=A4se \xE2\x94\x80\n");
  remembered.from = "j@x.org (=?UTF-8?Q?J=C3=B6rg?=)";
  quote_message(msgsource{true, path("u"), 0, 0});
  EXPECT_EQ(linebuffer.lines, (std::vector<std::string>{"j@x.org (J\x94rg) writes:", "", "> K\x84se \xC4", ""}));
}

TEST_F(Quoting, Signatures) {
  call.cur_user = std::make_unique<pwrec>();
  snprintf(call.cur_user->pw_name, sizeof call.cur_user->pw_name, "sam");
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "sig " + std::to_string(i) + "\n";
  // The caller's .sig has 10 lines, so the cap of 9 that the assertion message states applies to
  // it.
  write("users/sam/.sig", ten);
  write("system/sig", "-- \n%A at %n\n3\n4\n5\n6\n");

  linebuffer.add("text");
  append_signature(".sig");
  ASSERT_EQ(linebuffer.count(), 11) << "an empty line and up to 9 lines of the caller's own file";
  EXPECT_EQ(linebuffer.line(2), "");
  EXPECT_EQ(linebuffer.line(11), "sig 9");

  linebuffer.lines = {"text"};
  // A missing name falls back to system/sig, and only 5 of its 6 lines are used.
  append_signature("nosuch");
  EXPECT_EQ(linebuffer.lines, (std::vector<std::string>{"text", "", "<-- >", "<%A at %n>", "<3>", "<4>", "<5>"}))
      << "the system's sig: 5 lines, expanded";

  // With buflines 256 in the fixture, 250 lines leave fewer free lines than the signature needs,
  // so nothing is added.
  linebuffer.lines.assign(250, "x");  // fewer than 5 lines free
  append_signature(".sig");
  EXPECT_EQ(linebuffer.count(), 250);

  linebuffer.clear();
  linebuffer.in_file = true;
  linebuffer.work_file = path("users/sam/_edit");
  write("users/sam/_edit", "typed text\n\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a\x1a");
  write("users/sam/.sig", "me\n");
  append_signature(".sig");
  EXPECT_EQ(read("users/sam/_edit"), "typed text\n\nme\n") << "written over the end-of-file marks";
  // An empty name appends nothing to the work file.
  append_signature("");
  EXPECT_EQ(read("users/sam/_edit"), "typed text\n\nme\n");
}

}  // namespace
