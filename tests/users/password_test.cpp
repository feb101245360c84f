// Passwords: only hashes on disk, the 8-character any-case rule, clear
// records converted at their first good check, "" and "*" as before.
#include <cstring>

#include "users/password.h"
#include "users/pwfile.h"
#include "users_fixture.h"

namespace {

std::string stored(const pwrec& rec) { return std::string(rec.pw_password, strnlen(rec.pw_password, 12)); }

std::string on_disk(const pwrec& rec) {
  uint8_t buf[pwrec_size];
  encode_pwrec(rec, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

}  // namespace

TEST_F(Users, ASetPasswordIsKeptOnlyAsAHashAndCheckedOnEightCharactersInAnyCase) {
  pwrec rec;
  ASSERT_TRUE(set_password(rec, "Secret123"));
  EXPECT_EQ(stored(rec), "$hashed");
  EXPECT_TRUE(has_password(rec));
  EXPECT_FALSE(password_locked(rec));
  EXPECT_FALSE(password_in_clear(rec));
  std::string bytes = on_disk(rec);
  EXPECT_EQ(bytes.substr(374, 3), "$y$");
  EXPECT_EQ(bytes.find("ecret"), std::string::npos);
  EXPECT_EQ(bytes.find("ECRET"), std::string::npos);

  struct attempt {
    const char* typed;
    bool opens;
  };
  const attempt attempts[] = {
      {"Secret123", true}, {"SECRET12", true}, {"secret12anything", true},
      {"secret1", false},  {"secret13", false}, {"", false},
  };
  for (const auto& a : attempts) EXPECT_EQ(check_password(rec, a.typed), a.opens) << a.typed;

  // The marker without its hash (a record copied without its reserved
  // bytes) opens nothing, not even to the marker's own text.
  pwrec bare;
  strcpy(bare.pw_password, "$hashed");
  EXPECT_FALSE(password_in_clear(bare));
  EXPECT_FALSE(check_password(bare, "$hashed"));
  EXPECT_FALSE(check_password(bare, ""));

  // A second hash of the same password has its own salt.
  pwrec other;
  ASSERT_TRUE(set_password(other, "Secret123"));
  EXPECT_NE(on_disk(other).substr(374, 128), bytes.substr(374, 128));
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
  EXPECT_EQ(stored(rec), "*$hashed");
  unlock_password(rec);
  EXPECT_TRUE(check_password(rec, "hidden"));

  ASSERT_TRUE(set_password(rec, ""));
  EXPECT_FALSE(has_password(rec));
  EXPECT_EQ(on_disk(rec).substr(374), std::string(650, '\0'));
  lock_password(rec);
  EXPECT_EQ(stored(rec), "*");
}
