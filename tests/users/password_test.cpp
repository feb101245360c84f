// Passwords: only hashes on disk; set here they count in full with their
// case, from older files (clear or the "$hashed" form) by the 8-character
// any-case rule until set again; "" and "*" as before.
#include <cstring>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "users_fixture.h"

namespace {

std::string stored(const pwrec& rec) { return std::string(rec.pw_password, strnlen(rec.pw_password, 12)); }

std::string on_disk(const pwrec& rec) {
  uint8_t buf[pwrec_size];
  encode_pwrec(rec, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

}  // namespace

TEST_F(Users, ASetPasswordIsKeptOnlyAsAHashAndCountsInFullWithItsCase) {
  pwrec rec;
  ASSERT_TRUE(set_password(rec, "Secret123X"));
  EXPECT_EQ(stored(rec), "$full");
  EXPECT_TRUE(has_password(rec));
  EXPECT_FALSE(password_locked(rec));
  EXPECT_FALSE(password_in_clear(rec));
  EXPECT_FALSE(password_old_form(rec));
  std::string bytes = on_disk(rec);
  EXPECT_EQ(bytes.substr(374, 3), "$y$");
  EXPECT_EQ(bytes.find("ecret"), std::string::npos);
  EXPECT_EQ(bytes.find("ECRET"), std::string::npos);

  std::string long64(64, 'k');
  long64[63] = 'Q';
  struct attempt {
    std::string typed;
    bool opens;
  };
  const attempt attempts[] = {
      {"Secret123X", true},  {"Secret123X  ", true},  // trailing blanks never count
      {"Secret123x", false},                          // the case of the last characters counts
      {"SECRET123X", false}, {"Secret12", false},     // the old rule's 8 characters are not enough
      {"Secret123", false},  {"Secret123XY", false}, {"", false},
  };
  for (const auto& a : attempts) EXPECT_EQ(check_password(rec, a.typed), a.opens) << a.typed;

  // Up to 64 characters count; beyond them nothing does.
  ASSERT_TRUE(set_password(rec, long64));
  EXPECT_TRUE(check_password(rec, long64));
  EXPECT_TRUE(check_password(rec, long64 + "extra"));
  EXPECT_FALSE(check_password(rec, long64.substr(0, 63) + "q"));
  EXPECT_FALSE(check_password(rec, long64.substr(0, 63)));
  EXPECT_FALSE(set_password(rec, "    "));  // blanks only: unchanged
  EXPECT_TRUE(check_password(rec, long64));

  // The marker without its hash (a record copied without its reserved
  // bytes) opens nothing, not even to the marker's own text.
  for (const char* marker : {"$hashed", "$full"}) {
    pwrec bare;
    strcpy(bare.pw_password, marker);
    EXPECT_FALSE(password_in_clear(bare));
    EXPECT_FALSE(check_password(bare, marker));
    EXPECT_FALSE(check_password(bare, ""));
  }

  // A second hash of the same password has its own salt.
  pwrec other;
  ASSERT_TRUE(set_password(other, "Secret123X"));
  EXPECT_NE(on_disk(other).substr(374, 128), on_disk(rec).substr(374, 128));
}

TEST_F(Users, AnOldFormHashKeepsTheEightCharacterRuleUntilThePasswordIsSet) {
  // What a file written before the full form holds: the marker "$hashed"
  // and a hash of the first 8 characters in lower case.
  pwrec rec;
  strcpy(rec.pw_password, "OldPass1234");
  ASSERT_TRUE(convert_password(rec));
  EXPECT_EQ(stored(rec), "$hashed");
  EXPECT_TRUE(password_old_form(rec));
  for (const char* typed : {"oldpass1", "OLDPASS1", "OldPass1anything"})
    EXPECT_TRUE(check_password(rec, typed)) << typed;
  EXPECT_FALSE(check_password(rec, "oldpass"));
  EXPECT_FALSE(check_password(rec, "oldpass2"));

  // Locking and unlocking keep the form.
  lock_password(rec);
  EXPECT_EQ(stored(rec), "*$hashed");
  EXPECT_FALSE(check_password(rec, "oldpass1"));
  unlock_password(rec);
  EXPECT_TRUE(check_password(rec, "OLDPASS1"));

  // Setting it converts it: from now on every character and its case count.
  ASSERT_TRUE(set_password(rec, "OldPass1234"));
  EXPECT_EQ(stored(rec), "$full");
  EXPECT_FALSE(check_password(rec, "oldpass1"));
  EXPECT_FALSE(check_password(rec, "oldpass1234"));
  EXPECT_TRUE(check_password(rec, "OldPass1234"));
  lock_password(rec);
  EXPECT_EQ(stored(rec), "*$full");
  unlock_password(rec);
  EXPECT_TRUE(check_password(rec, "OldPass1234"));
}

TEST_F(Users, AClearPasswordIsConvertedAndSavedAtItsFirstGoodCheck) {
  int recno = add_account("olduser");
  pwrec_ptr rec = loadpw(recno);
  strcpy(rec->pw_password, "LongPass99");
  ASSERT_TRUE(savepw(*rec));
  EXPECT_TRUE(password_in_clear(*rec));

  EXPECT_FALSE(check_password(*rec, "wrong"));
  EXPECT_TRUE(password_in_clear(*loadpw(recno)));  // a failed check changes nothing

  EXPECT_TRUE(check_password(*rec, "LONGPASS"));
  EXPECT_FALSE(password_in_clear(*rec));
  pwrec_ptr back = loadpw(recno);
  EXPECT_EQ(stored(*back), "$hashed");
  EXPECT_EQ(read("admin/password").find("LongPass"), std::string::npos);
  EXPECT_TRUE(check_password(*back, "longpass99"));
  EXPECT_FALSE(check_password(*back, "longpas"));
}

TEST_F(Users, NoPasswordAndTheStarLockKeepTheirMeaning) {
  pwrec rec;
  EXPECT_FALSE(has_password(rec));
  EXPECT_TRUE(check_password(rec, "anything"));  // the account needs none

  ASSERT_TRUE(set_password(rec, "*"));
  EXPECT_EQ(stored(rec), "*");
  EXPECT_TRUE(password_locked(rec));
  EXPECT_FALSE(check_password(rec, ""));
  EXPECT_FALSE(check_password(rec, "*"));
  unlock_password(rec);  // nothing behind a bare "*": stays locked
  EXPECT_TRUE(password_locked(rec));

  // A locked clear password from an old file opens nothing, is hashed by
  // convert_password, and unlocking it brings the password back.
  strcpy(rec.pw_password, "*abc");
  EXPECT_TRUE(password_in_clear(rec));
  EXPECT_FALSE(check_password(rec, "abc"));
  EXPECT_FALSE(check_password(rec, "*abc"));
  ASSERT_TRUE(convert_password(rec));
  EXPECT_EQ(stored(rec), "*$hashed");
  EXPECT_FALSE(check_password(rec, "abc"));
  unlock_password(rec);
  EXPECT_EQ(stored(rec), "$hashed");
  EXPECT_TRUE(check_password(rec, "ABC"));
  lock_password(rec);
  EXPECT_FALSE(check_password(rec, "abc"));
  unlock_password(rec);
  EXPECT_TRUE(check_password(rec, "abc"));

  ASSERT_TRUE(set_password(rec, "*hidden"));  // typed with a star: locked, kept
  EXPECT_EQ(stored(rec), "*$full");
  unlock_password(rec);
  EXPECT_TRUE(check_password(rec, "hidden"));

  ASSERT_TRUE(set_password(rec, ""));
  EXPECT_FALSE(has_password(rec));
  EXPECT_EQ(on_disk(rec).substr(374), std::string(650, '\0'));
  lock_password(rec);
  EXPECT_EQ(stored(rec), "*");
}
