// The password file: the record layout byte for byte, the header, the
// flags, and the record operations with their failures.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "accounts/pwfile.h"
#include "base/settings.h"
#include "users_fixture.h"

namespace {

// Encodes a record into a string of pwrec_size bytes so that the tests can compare raw file
// contents. The layout test expects that size to be 1024.
std::string encoded(const pwrec& rec) {
  uint8_t buf[pwrec_size];
  encode_pwrec(rec, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

// Gives the lowest width bytes of v, lowest byte first. For example, le(0x1234, 2) gives
// "\x34\x12", and the -2 in pw_spare_num1 is expected as le(0xFFFE, 2).
std::string le(uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// Gives a text field as it is stored: the string padded with NULs to the full width. A short value
// therefore also checks that the padding is zero.
std::string text(const char* s, int width) {
  std::string out(s);
  out.resize(width, '\0');
  return out;
}

// Fills every field with its own value, so a field written at the wrong offset or width shows as a
// mismatch. Negative values check how signs are stored.
pwrec full_record() {
  pwrec r;
  strcpy(r.pw_name, "elevenchars");
  strcpy(r.pw_password, "pass");
  strcpy(r.pw_identity, "The Identity");
  strcpy(r.pw_realname, "Real");
  strcpy(r.pw_phone, "+1 555 0100");
  strcpy(r.pw_shell, "!door");
  strcpy(r.pw_editor, "vi");
  strcpy(r.pw_console_editor, "ed");
  strcpy(r.pw_comment, "comment");
  strcpy(r.pw_fake_level, "fake");
  strcpy(r.pw_terminal, "vt100");
  strcpy(r.pw_spare_text1, "s1");
  strcpy(r.pw_spare_text2, "s2");
  strcpy(r.pw_account, "acct");
  strcpy(r.pw_group, "group");
  r.pw_access = -3;
  r.pw_privilege = 9;
  r.pw_age = 42;
  r.pw_spare_bytes[0] = 1, r.pw_spare_bytes[1] = 2, r.pw_spare_bytes[2] = 3;
  r.pw_page_length = 24;
  r.pw_columns = 80;
  r.pw_protocol = 'Z';
  r.pw_calls_today = 5;
  r.pw_calls = 0x1234;
  r.pw_posts = 0x2345;
  r.pw_last_mail = 0x3456;
  r.pw_minutes_today = 0x4567;
  r.pw_kb_up = 0x5678;
  r.pw_kb_down = 0x6789;
  r.pw_spare_num1 = -2;
  r.pw_spare_num2 = 0x0102;
  r.pw_vote_index = 0x0203;
  r.pw_spare_num3 = 0x0304;
  r.pw_spare_num4 = 0x0405;
  r.pw_recno = 0x0506;
  r.pw_spare_date1 = 0x11223344;
  r.pw_last_msg = -5;
  r.pw_first_login = 0x22334455;
  r.pw_last_login = 0xF0E0D0C0;  // after 2038: stored unsigned
  r.pw_last_newscan = 0x44556677;
  r.pw_spare_date2 = 0x55667788;
  r.pw_spare_date3 = 0x66778899;
  // Word i gets the byte i+1 in all four of its bytes. Word 0 is 0x01010101 and word 7 is
  // 0x08080808, the two words checked at offsets 342 and 370.
  for (int i = 0; i < 8; ++i) r.pw_flags[i] = 0x01010101u * (i + 1);
  return r;
}

}  // namespace

TEST_F(Users, RecordLayoutIsTheFileFormatByteForByte) {
  std::string bytes = encoded(full_record());
  ASSERT_EQ(bytes.size(), 1024u);
  struct field {
    int offset;
    std::string want;
  };
  // Each entry pins the bytes at one offset. Single bytes are written as escapes: pw_access -3 is
  // 0xFD and pw_age 42 is 0x2A. The eight flag words take 4 bytes each from offset 342, so only
  // the first and last are listed, and every byte from 374 to 1023 must be zero.
  const field fields[] = {
      {0, text("elevenchars", 12)},
      {12, text("pass", 12)},
      {24, text("The Identity", 24)},
      {48, text("Real", 24)},
      {72, text("+1 555 0100", 22)},
      {94, text("!door", 40)},
      {134, text("vi", 10)},
      {144, text("ed", 10)},
      {154, text("comment", 66)},
      {220, text("fake", 8)},
      {228, text("vt100", 10)},
      {238, text("s1", 10)},
      {248, text("s2", 10)},
      {258, text("acct", 10)},
      {268, text("group", 12)},
      {280, "\xFD"},
      {281, "\x09"},
      {282, "\x2A"},
      {283, "\x01\x02\x03"},
      {286, "\x18"},
      {287, "\x50"},
      {288, "Z"},
      {289, "\x05"},
      {290, le(0x1234, 2)},
      {292, le(0x2345, 2)},
      {294, le(0x3456, 2)},
      {296, le(0x4567, 2)},
      {298, le(0x5678, 2)},
      {300, le(0x6789, 2)},
      {302, le(0xFFFE, 2)},
      {304, le(0x0102, 2)},
      {306, le(0x0203, 2)},
      {308, le(0x0304, 2)},
      {310, le(0x0405, 2)},
      {312, le(0x0506, 2)},
      {314, le(0x11223344, 4)},
      {318, le(0xFFFFFFFB, 4)},
      {322, le(0x22334455, 4)},
      {326, le(0xF0E0D0C0, 4)},
      {330, le(0x44556677, 4)},
      {334, le(0x55667788, 4)},
      {338, le(0x66778899, 4)},
      {342, le(0x01010101, 4)},
      {370, le(0x08080808, 4)},
      {374, std::string(650, '\0')},
  };
  for (const auto& f : fields) EXPECT_EQ(bytes.substr(f.offset, f.want.size()), f.want) << "offset " << f.offset;

  pwrec back;
  // Decoding and then encoding again must give back the same 1024 bytes. The signed access and the
  // unsigned last login are also checked by value, since they change type on the way.
  ASSERT_TRUE(decode_pwrec(reinterpret_cast<const uint8_t*>(bytes.data()), back));
  EXPECT_EQ(encoded(back), bytes);
  EXPECT_EQ(back.pw_access, -3);
  EXPECT_EQ(back.pw_last_login, 0xF0E0D0C0u);
}

TEST_F(Users, ATextFieldWithoutNulIsCutAndReported) {
  std::string bytes = encoded(full_record());
  memset(bytes.data() + 24, 'x', 24);   // pw_identity fills its width
  memset(bytes.data() + 258, '7', 10);  // so does pw_account
  pwrec back;
  const char* bad = nullptr;
  // decode_pwrec fails and names through bad the first field without a NUL, pw_identity at offset
  // 24, though pw_account at 258 is also full. Both are still cut to their width minus one: 23 and
  // 9 characters.
  EXPECT_FALSE(decode_pwrec(reinterpret_cast<const uint8_t*>(bytes.data()), back, &bad));
  EXPECT_STREQ(bad, "pw_identity");
  EXPECT_EQ(std::string(back.pw_identity), std::string(23, 'x'));
  EXPECT_EQ(std::string(back.pw_account), std::string(9, '7'));

  // Through loadpw: the record still loads, and the events log says why
  // it was cut.
  write("admin/password", read("admin/password") + bytes);
  // The file held only the header, so the appended record is number 1.
  pwrec_ptr rec = loadpw(1);
  ASSERT_TRUE(rec);
  EXPECT_EQ(strlen(rec->pw_identity), 23u);
  // The bytes held 0x0506 as the record number, but the loaded record has 1, the slot it was read
  // from.
  EXPECT_EQ(rec->pw_recno, 1);
  EXPECT_NE(events().find("loadpw: field pw_identity not terminated, num=1"), std::string::npos);
}

TEST_F(Users, HeaderRecordForms) {
  uint8_t lf[pwrec_size], crlf[pwrec_size];
  // The header's title line ends in LF or CRLF and is followed by 0x1A and a NUL: 26 or 27 bytes,
  // with the rest of the 1024 zero. is_pw_header accepts any buffer that starts with the title
  // through "V2". It refuses V1, and it refuses 22 bytes, which is shorter than the title.
  encode_pw_header(lf, false);
  encode_pw_header(crlf, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lf), 26), std::string("Kobble Password File V2\n\x1a\0", 26));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(crlf), 27), std::string("Kobble Password File V2\r\n\x1a\0", 27));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(lf) + 26, 998), std::string(998, '\0'));
  EXPECT_TRUE(is_pw_header(lf, sizeof lf));
  EXPECT_TRUE(is_pw_header(reinterpret_cast<const uint8_t*>("Kobble Password File V2 and more"), 31));
  EXPECT_FALSE(is_pw_header(reinterpret_cast<const uint8_t*>("Kobble Password File V1"), 23));
  EXPECT_FALSE(is_pw_header(lf, 22));
}

TEST_F(Users, FlagsReadAndSetWithTheirSense) {
  EXPECT_EQ(pwflag_count, 45);
  pwrec rec;
  // A zeroed record grants every inverted flag and no plain one.
  for (int i = 0; i < pwflag_count; ++i) {
    const pwflag_def& f = pwflag_table[i];
    int raw = -1;
    // Every flag word of a default record is zero, so pwflag returns just the inverted setting,
    // and raw gets the stored bit, 0.
    EXPECT_EQ(pwflag(rec, f.group, f.bit, &raw), f.inverted) << f.label;
    EXPECT_EQ(raw, 0);
  }
  struct row {
    const char* label;
    int group, bit;
    bool inverted, hidden;
  };
  // Groups count from 1 and bits from 0 within a 32-bit word. Group 4 bit 0 lives in pw_flags[3],
  // as checked below.
  const row rows[] = {
      {"Account is disabled", 1, 0, false, true},
      {"User can change password", 1, 4, true, false},
      {"User may call during primetime", 1, 11, true, true},
      {"Chat/page sysop ok", 4, 0, true, false},
      {"Save copies of outgoing mail in outbox", 5, 9, false, true},
  };
  for (const row& r : rows) {
    const pwflag_def* def = find_pwflag(r.label);
    ASSERT_TRUE(def) << r.label;
    EXPECT_EQ(def->group, r.group);
    EXPECT_EQ(def->bit, r.bit);
    EXPECT_EQ(def->inverted, r.inverted);
    EXPECT_EQ(def->hidden, r.hidden);
  }

  // Clearing an inverted flag sets its raw bit: word 3 becomes 1.
  setpwflag(rec, "Chat/page sysop ok", false);
  int raw = 0;
  EXPECT_FALSE(pwflag(rec, 4, 0, &raw));
  EXPECT_EQ(raw, 1);
  EXPECT_EQ(rec.pw_flags[3], 1u);
  setpwflag(rec, 1, 7, true);  // "Permit local access only", plain
  EXPECT_TRUE(pwflag(rec, "Permit local access only"));
  EXPECT_EQ(rec.pw_flags[0], 1u << 7);
  setpwflag(rec, 7, 31, true);  // words 6 to 8 hold no flags: plain bits
  EXPECT_TRUE(pwflag(rec, 7, 31));
  EXPECT_EQ(rec.pw_flags[6], 0x80000000u);
  setpwflag(rec, 9, 0, true);  // out of range: ignored
  EXPECT_FALSE(pwflag(rec, 9, 0));
  EXPECT_FALSE(pwflag(rec, "No such flag"));
}

TEST_F(Users, RecordsAreAppendedSavedLoadedFoundAndKilled) {
  // initpw counts whole records with the header included, so a file with only the header gives 1
  // and no account yet.
  EXPECT_EQ(initpw("rb"), 1);
  EXPECT_EQ(pw_highest_record(), 0);
  closepwfile();
  int alice = add_account("Alice");
  int bob = add_account("bob");
  EXPECT_EQ(alice, 1);
  EXPECT_EQ(bob, 2);
  // The header plus two accounts, 1024 bytes each.
  EXPECT_EQ(read("admin/password").size(), 3u * 1024);

  // A fresh slot holds "+unused+" until its record is written.
  int fresh = newpw();
  EXPECT_EQ(fresh, 3);
  pwrec_ptr slot = loadpw(fresh);
  ASSERT_TRUE(slot);
  EXPECT_STREQ(slot->pw_name, "+unused+");

  pwrec_ptr rec = getpw("ALICE");
  ASSERT_TRUE(rec);
  EXPECT_STREQ(rec->pw_name, "Alice");  // the record keeps the name as written, the key is lower case
  EXPECT_EQ(rec->pw_recno, alice);
  rec->pw_calls = 77;
  EXPECT_TRUE(savepw(*rec));
  EXPECT_EQ(loadpw(alice)->pw_calls, 77);
  // An empty or unknown name gives null. loadpw refuses 4, past the last slot 3, and -1.
  EXPECT_FALSE(getpw(""));
  EXPECT_FALSE(getpw("carol"));
  EXPECT_FALSE(loadpw(4));
  EXPECT_FALSE(loadpw(-1));
  pwrec_ptr header = loadpw(0);  // the header, read as if it were a record
  ASSERT_TRUE(header);
  EXPECT_STREQ(header->pw_name, "Kobble Pass");  // 12 bytes without a NUL: cut to 11

  // A record whose name changed and whose number was cleared goes to the
  // slot the index gives for the new name.
  rec->pw_recno = 0;
  strcpy(rec->pw_name, "bob");
  rec->pw_calls = 5;
  // With pw_recno 0, savepw looks the name up in the index. The record now goes to bob's slot 2,
  // and slot 1 keeps its 77 calls.
  EXPECT_TRUE(savepw(*rec));
  EXPECT_EQ(loadpw(bob)->pw_calls, 5);
  EXPECT_EQ(loadpw(alice)->pw_calls, 77);
  strcpy(rec->pw_name, "nobody");
  // "nobody" has no index entry, so there is no slot to write to.
  EXPECT_FALSE(savepw(*rec));
  EXPECT_NE(events().find("savepw: DON'T KNOW WHERE TO PUT, nobody"), std::string::npos);

  // A record number past the end is refused: nothing is written out of place.
  std::string before = read("admin/password");
  // The file holds slots 1 to 3, so 9 lies past its end.
  rec->pw_recno = 9;
  EXPECT_FALSE(savepw(*rec));
  EXPECT_EQ(read("admin/password"), before);
  EXPECT_NE(events().find("num=9"), std::string::npos);

  // killpw returns the slot it cleared and zeroes only the first byte of the name. An unknown name
  // returns 0.
  EXPECT_EQ(killpw("BOB"), bob);
  std::string file = read("admin/password");
  EXPECT_EQ(file[bob * 1024], '\0');
  EXPECT_EQ(file.substr(bob * 1024 + 1, 2), "ob");  // the rest of the old name stays
  EXPECT_EQ(killpw("carol"), 0);

  // freepw takes the pointer by move. A null one is logged as an event.
  freepw(std::move(rec));
  freepw(nullptr);
  EXPECT_NE(events().find("freepw: ATTEMPT TO FREE NIL"), std::string::npos);
}

TEST_F(Users, ATruncatedPasswordFileLosesOnlyThePartialRecord) {
  add_account("alice");
  std::string file = read("admin/password");
  write("admin/password", file + std::string(500, 'z'));  // half a record at the end
  // The 500 trailing bytes are not a record: initpw counts the header and alice, 2, and slot 2
  // does not load.
  EXPECT_EQ(initpw("rb"), 2);
  closepwfile();
  EXPECT_FALSE(loadpw(2));
  ASSERT_TRUE(loadpw(1));
  // The next slot starts at the record boundary, over the partial bytes.
  EXPECT_EQ(newpw(), 2);
  // newpw writes slot 2 over the partial bytes, so the file holds exactly three records again.
  EXPECT_EQ(read("admin/password").size(), 3u * 1024);
  EXPECT_STREQ(loadpw(2)->pw_name, "+unused+");
}

TEST_F(Users, MissingPasswordFileIsFatalInTheBbs) {
  std::filesystem::remove(conf.paths.password);
  // The 100 that exit_code_of sees is the fail code the fixture puts in conf.fail.
  EXPECT_EQ(exit_code_of([] { initpw("rb"); }), 100);
  EXPECT_NE(events().find("initpw: NO PASSWORD FILE " + conf.paths.password), std::string::npos);
  pwrec rec;
  rec.pw_recno = 1;
  EXPECT_EQ(exit_code_of([&] { savepw(rec); }), 100);
  EXPECT_NE(events().find("savepw: NO PASSWORD FILE"), std::string::npos);
  // In tool mode the same failure comes back as a value: -1 from initpw and null from loadpw.
  set_pw_tool_mode(true);
  EXPECT_EQ(initpw("rb"), -1);
  EXPECT_FALSE(loadpw(1));
}
