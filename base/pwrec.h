// One account: the record of the password file, in memory. On disk it is a
// 1024-byte record encoded field by field (encode_pwrec in
// accounts/pwfile.cpp); here text fields keep their fixed widths so that the
// rules of the file (NUL-terminated within the width) hold in memory too.
// A plain value with nothing to call, so that the call's state (base) can
// hold the caller's record; reading and writing it is the accounts layer's.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

struct pwrec {
  char pw_name[12] = {};
  char pw_password[12] = {};
  char pw_identity[24] = {};
  char pw_realname[24] = {};
  char pw_phone[22] = {};
  char pw_shell[40] = {};
  char pw_editor[10] = {};
  char pw_console_editor[10] = {};
  char pw_comment[66] = {};
  char pw_fake_level[8] = {};
  char pw_terminal[10] = {};
  char pw_spare_text1[10] = {};
  char pw_spare_text2[10] = {};
  char pw_account[10] = {};
  char pw_group[12] = {};
  int8_t pw_access = 0;
  uint8_t pw_privilege = 0;
  uint8_t pw_age = 0;
  uint8_t pw_spare_bytes[3] = {};
  uint8_t pw_page_length = 0;
  uint8_t pw_columns = 0;
  char pw_protocol = 0;
  uint8_t pw_calls_today = 0;
  uint16_t pw_calls = 0;
  uint16_t pw_posts = 0;
  uint16_t pw_last_mail = 0;
  uint16_t pw_minutes_today = 0;
  uint16_t pw_kb_up = 0;
  uint16_t pw_kb_down = 0;
  int16_t pw_spare_num1 = 0;
  int16_t pw_spare_num2 = 0;
  uint16_t pw_vote_index = 0;
  int16_t pw_spare_num3 = 0;
  int16_t pw_spare_num4 = 0;
  int32_t pw_recno = 0;  // 16 bits on disk; in memory the number loadpw gave, which may be larger
  uint32_t pw_spare_date1 = 0;
  int32_t pw_last_msg = 0;
  uint32_t pw_first_login = 0;
  uint32_t pw_last_login = 0;
  uint32_t pw_last_newscan = 0;
  uint32_t pw_spare_date2 = 0;
  uint32_t pw_spare_date3 = 0;
  std::array<uint32_t, 8> pw_flags{};
  // Bytes 374..1023 of the record, reserved and otherwise zero. The first
  // pw_hash_size bytes hold the password hash (accounts/password.h), a
  // NUL-terminated crypt string.
  std::array<uint8_t, 650> pw_reserved{};
};

constexpr int pw_hash_size = 128;

using pwrec_ptr = std::unique_ptr<pwrec>;

// A text field of the record as a string: its characters up to the first
// NUL, never past the field's width.
template <size_t N>
std::string pw_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Store a string in a text field: at most `limit` characters (never more
// than the width less one, and none past a NUL in the string), the rest of
// the field zero.
template <size_t N>
void put_pw_text(char (&field)[N], const std::string& value, size_t limit = N - 1) {
  size_t n = strnlen(value.c_str(), std::min(limit, N - 1));
  memset(field, 0, N);
  memcpy(field, value.data(), n);
}
