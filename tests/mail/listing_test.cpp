// The listing of a mailbox, also of damaged ones: a data file without
// separators, an entry pointing past the end of the data file.
#include "sections/mail/mail_reader.h"
#include "tests/mail/mail_fixture.h"

namespace {

std::string entry(int32_t offset, int32_t length) {
  unsigned char e[mail_entry_size];
  encode_entry(mail_entry{offset, length}, e);
  return std::string(reinterpret_cast<char*>(e), sizeof e);
}

// The sender column is cut to fixed width, as is the subject. The second letter's date comes from
// its "From " line. An empty selection adds the "[ Mail for ... ]" heading.
TEST_F(mail_test, listing_shows_date_mark_sender_and_subject) {
  deliver("bob",
          "From: carol@far.org (Carol)\nSubject: about the meeting on Tuesday and other things\nDate: Mon, 14 Dec 26 "
          "10:00:00 GMT\n\nhi\n");
  deliver("bob", "From carl Thu Dec 17 10:00:00 2026\nSubject: x\n\nhi\n");
  sent();
  EXPECT_EQ(list_mailbox("bob", "mailbox", "ALL"), 2);
  EXPECT_EQ(sent(),
            "  1   14 Dec 26 - ( carol@far.org (Carol )  about the meeting on Tuesday and o\n"
            "  2   17 Dec 26 - ( carl                 )  x\n");
  list_mailbox("bob", "mailbox", "");
  EXPECT_EQ(sent().find("[ Mail for <bob@testbox> ]\n\n  1 "), 0u);
  list_mailbox("bob", "mailbox", "1 Subject");
  EXPECT_NE(sent().find("  2   17 Dec 26 - x\n"), std::string::npos);
}

// The index's second entry points past the end of the data file. The listing shows the first
// letter, then the corrupt-folder note, and that letter can still be read.
TEST_F(mail_test, damaged_mailboxes_are_listed_as_far_as_they_go) {
  write("users/bob/mailbox.f", "Subject: no separators at all\n\nbody\n");
  write("users/bob/mailbox.i", entry(0, 36) + entry(4000, 10));
  list_mailbox("bob", "mailbox", "ALL");
  std::string shown = sent();
  EXPECT_NE(shown.find("  1 "), std::string::npos);
  EXPECT_NE(shown.find("no separators at all"), std::string::npos);
  EXPECT_NE(shown.find("Folder is probably corrupt\n"), std::string::npos);
  mbox m;
  mbox_open(m, "bob", "mailbox");
  read_letter(m, 1);
  EXPECT_NE(sent().find("body"), std::string::npos);
}

}  // namespace
