// Mailbox storage: the byte layout of both files, marks, the purge, and the
// hold between nodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sections/mail/mail_reader.h"
#include "sections/mail/mailbox.h"
#include "tests/mail/mail_fixture.h"

namespace {

// The four letters are 39, 33, 48 and 19 bytes long. Because every length differs, a purge that
// keeps or moves the wrong letter shows up as a byte mismatch in either file.
const std::string a = "From: alice\nSubject: one\n\nfirst letter\n";
const std::string b = "From: carol\nSubject: two\n\nsecond\n";
const std::string c = "From: dave\n\nthird, a bit longer than the others\n";
const std::string d = "From: erin\n\nfourth\n";

}  // namespace

// Bob has no home yet, so the first delivery must create users/bob and both files. Every later
// delivery must append to them byte for byte.
TEST_F(mail_test, first_letter_creates_home_and_both_files_byte_exact) {
  ASSERT_EQ(deliver("bob", a), 0);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a}));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index({a}));
  ASSERT_EQ(deliver("bob", b), 0);
  ASSERT_EQ(deliver("bob", c), 0);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a, b, c}));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index({a, b, c}));
  mbox m;
  EXPECT_EQ(mbox_open(m, "bob", "mailbox"), 3);
  // The limit of 53 for three letters and the limit of 50 for an empty count in the next test both
  // fit the letter count plus 50.
  EXPECT_EQ(m.mark_limit, 53);
}

// The 11-letter owner name and the 12-letter folder name are both cut to their first eight
// characters before the paths are built.
TEST_F(mail_test, long_owner_and_folder_names_are_cut_to_eight) {
  ASSERT_EQ(deliver("bartholomew", a, "archives2024"), 0);
  EXPECT_TRUE(exists("users/bartholo/archives.f"));
  EXPECT_TRUE(exists("users/bartholo/archives.i"));
}

TEST_F(mail_test, missing_index_counts_empty_and_marks_stop_at_the_limit) {
  // Only the data file is written, so there is no index and mbox_open counts 0 letters even though
  // the data holds one.
  write("users/bob/mailbox.f", expected_data({a}));
  mbox m;
  EXPECT_EQ(mbox_open(m, "bob", "mailbox"), 0);
  // Mode 1 asks to mark 40 to 80, but only 40 through 50 lie under the limit, so 11 marks are set.
  mark_letters(m, 1, 40, 80);
  EXPECT_EQ(m.marked, 11);  // 40..50
  EXPECT_TRUE(is_marked(m, 50));
  EXPECT_FALSE(is_marked(m, 51));
  mark_letters(m, 1, 40, 45);  // already marked: the count stays
  EXPECT_EQ(m.marked, 11);
  // Mode 2 clears 45 and 46, two of the eleven marks, which leaves 9. Mode 0 below clears every
  // mark in its range.
  mark_letters(m, 2, 45, 46);
  EXPECT_EQ(m.marked, 9);
  mark_letters(m, 0, 1, 100);
  EXPECT_EQ(m.marked, 0);
}

// One purge scenario: letters are delivered in order, marks lists letter numbers marked one by
// one, kept is the expected mailbox afterwards and shown is what mbox_close returns.
struct purge_case {
  const char* name;
  std::vector<std::string> letters;
  std::vector<long> marks;
  std::vector<std::string> kept;
  const char* shown;
};

class purge : public mail_test, public ::testing::WithParamInterface<purge_case> {};

TEST_P(purge, leaves_exactly_the_unmarked_letters) {
  const purge_case& p = GetParam();
  for (const auto& l : p.letters) ASSERT_EQ(deliver("bob", l), 0);
  mbox m;
  mbox_open(m, "bob", "mailbox");
  for (long k : p.marks) mark_letters(m, 1, k, k);
  EXPECT_EQ(mbox_close(m), p.shown);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data(p.kept));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index(p.kept));
  // Purging every letter removes both files instead of leaving them empty.
  EXPECT_EQ(exists("users/bob/mailbox.f"), !p.kept.empty());
  EXPECT_EQ(exists("users/bob/mailbox.i"), !p.kept.empty());
}

// The close text gives "[n gone] " for each letter and then a newline. It is empty when nothing is
// marked, and becomes a count line, singular for one, when every letter goes. A zero-length letter
// neither stops the purge nor is skipped when marked.
INSTANTIATE_TEST_SUITE_P(
    mailbox, purge,
    ::testing::Values(
        purge_case{"nothing_marked", {a, b}, {}, {a, b}, ""},
        purge_case{"the_last_letters_are_cut", {a, b, c, d}, {3, 4}, {a, b}, "[3 gone] [4 gone] \n"},
        purge_case{"a_middle_letter_moves_the_rest_down", {a, b, c, d}, {2}, {a, c, d}, "[2 gone] \n"},
        purge_case{"the_first_and_the_last", {a, b, c, d}, {1, 4}, {b, c}, "[1 gone] [4 gone] \n"},
        purge_case{"every_other", {a, b, c, d}, {1, 3}, {b, d}, "[1 gone] [3 gone] \n"},
        purge_case{"an_empty_letter_does_not_stop_the_purge", {a, "", b, c}, {1}, {"", b, c}, "[1 gone] \n"},
        purge_case{"an_empty_letter_purged", {a, "", b}, {2}, {a, b}, "[2 gone] \n"},
        purge_case{"every_letter_deletes_both_files", {a, b}, {1, 2}, {}, "\n2 messages purged..\n"},
        purge_case{"the_only_letter", {a}, {1}, {}, "\n1 message purged..\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader counted two letters. Letters c and d arrive after the marks, so the close must remove
// only a and b and move the later letters down.
TEST_F(mail_test, purge_keeps_letters_delivered_after_the_count) {
  ASSERT_EQ(deliver("bob", a), 0);
  ASSERT_EQ(deliver("bob", b), 0);
  mbox m;
  mbox_open(m, "bob", "mailbox");
  mark_letters(m, 1, 1, 2);  // every letter the reader knows of
  ASSERT_EQ(deliver("bob", c), 0);
  ASSERT_EQ(deliver("bob", d), 0);
  mbox_close(m);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({c, d}));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index({c, d}));
}

// Both readers open the same mailbox. The first close removes letter 1, so the second reader's
// mark on letter 3 no longer names the letter it counted, and that close refuses to delete
// anything.
TEST_F(mail_test, purge_refuses_a_mailbox_another_call_shrank) {
  for (const auto& l : {a, b, c}) ASSERT_EQ(deliver("bob", l), 0);
  mbox first, second;
  mbox_open(first, "bob", "mailbox");
  mbox_open(second, "bob", "mailbox");
  mark_letters(first, 1, 1, 1);
  mark_letters(second, 1, 3, 3);
  mbox_close(first);
  std::string told = mbox_close(second);  // letter 3 is now letter 2: the mark means nothing
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({b, c}));
  EXPECT_NE(told.find("nothing purged"), std::string::npos);
}

// Ten stray bytes after the single 36-byte entry form a torn entry. Open still counts one letter,
// and the next delivery writes its entry in the torn one's place, so the index comes out exact.
TEST_F(mail_test, damaged_index_is_never_trusted_by_a_purge_and_a_torn_entry_is_dropped) {
  ASSERT_EQ(deliver("bob", a), 0);
  std::string torn = expected_index({a}) + std::string(10, 'x');
  write("users/bob/mailbox.i", torn);
  mbox m;
  EXPECT_EQ(mbox_open(m, "bob", "mailbox"), 1);
  ASSERT_EQ(deliver("bob", b), 0);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a, b}));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index({a, b}));

  // An entry pointing past the end of the data file: nothing is moved.
  std::string bad = expected_index({a, b});
  // Bytes 36 and 39 lie in the second entry. The altered entry no longer fits the data file, so
  // the close moves nothing and leaves the index as written.
  bad[36] = 'z';
  bad[39] = 0x7f;
  write("users/bob/mailbox.i", bad);
  mbox_open(m, "bob", "mailbox");
  mark_letters(m, 1, 1, 1);
  mbox_close(m);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a, b}));
  EXPECT_EQ(read("users/bob/mailbox.i"), bad);

  // Entries out of order (the first two swapped): nothing is moved.
  write("users/bob/mailbox.i", expected_index({a, b}));
  // A third letter adds a third entry, so the swap below keeps one entry after the two it
  // exchanges.
  ASSERT_EQ(deliver("bob", a), 0);
  std::string good = read("users/bob/mailbox.i");
  std::string data = read("users/bob/mailbox.f");
  // Entries are 36 bytes each. This line swaps entries one and two and keeps everything from byte
  // 72 on.
  std::string swapped = good.substr(36, 36) + good.substr(0, 36) + good.substr(72);
  write("users/bob/mailbox.i", swapped);
  mbox_open(m, "bob", "mailbox");
  mark_letters(m, 1, 1, 1);
  mbox_close(m);
  EXPECT_EQ(read("users/bob/mailbox.f"), data);
  EXPECT_EQ(read("users/bob/mailbox.i"), swapped);
}

TEST_F(mail_test, a_failed_append_leaves_both_files_as_they_were) {
  ASSERT_EQ(deliver("bob", a), 0);
  mbox m;
  mbox_open(m, "bob", "mailbox");
  // The writer puts part of a letter into the file and then reports failure. append_letter must
  // return -1, leave both files as they were and log an error whose text contains post.mail.2.
  int r = append_letter(m, [](FILE* f) {
    fputs("half a letter", f);
    return false;
  });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a}));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index({a}));
  EXPECT_NE(read("admin/errors").find("post.mail.2"), std::string::npos);
}

TEST_F(mail_test, a_held_mailbox_is_waited_for_and_then_reported) {
  ASSERT_EQ(deliver("bob", a), 0);
  // The index is locked with an open-file-description lock over the whole file. Such a lock
  // conflicts even with locks taken by this same process, so deliver sees the mailbox held.
  int fd = open(path("users/bob/mailbox.i").c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  // With no time to wait, the held delivery fails at once with an error naming solo.mail. Closing
  // the descriptor drops the lock, so the retry succeeds.
  mail_hold_seconds = 0;
  EXPECT_EQ(deliver("bob", b), -1);
  EXPECT_NE(read("admin/errors").find("solo.mail"), std::string::npos);
  close(fd);
  EXPECT_EQ(deliver("bob", b), 0);
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data({a, b}));
}

TEST_F(mail_test, reading_shows_the_letter_and_makes_it_current) {
  ASSERT_EQ(deliver("bob", a), 0);
  ASSERT_EQ(deliver("bob", b), 0);
  mbox m;
  mbox_open(m, "bob", "mailbox");
  // This call discards the output so far, so only the letter's own text is checked.
  sent();
  read_letter(m, 2);
  std::string shown = sent();
  EXPECT_NE(shown.find("second"), std::string::npos);
  EXPECT_EQ(shown.find("first letter"), std::string::npos);
  EXPECT_EQ(m.current, 2);
  // The expected start counts the first letter's 39 bytes plus two 4-byte amounts: 4 + 39 + 4 =
  // 47.
  EXPECT_EQ(current_letter.start, static_cast<int32_t>(4 + a.size() + 4));
  EXPECT_EQ(current_letter.length, static_cast<int32_t>(b.size()));
  // Letter 9 is beyond the two letters held, so the reader prints Not available.
  read_letter(m, 9);
  EXPECT_NE(sent().find("Not available\n"), std::string::npos);
}
