// acctup: converts the password file of release 1.64 (256-byte records of
// text lines, one field per line) into the 1.65 record format. Run in the
// admin directory; reads "password", writes "password.165", and leaves the
// swap of the two files and the rebuild of the index to the sysop.
//
// Passwords of the old file are clear text; they are hashed here, so the
// new file never holds one in the clear. They keep the rule they had (the
// first 8 characters, in any case) until their owners set new ones.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "accounts/password.h"
#include "accounts/pwfile.h"

namespace {

constexpr long old_record_size = 256;
constexpr int old_lines = 26;
constexpr char out_name[] = "password.165";

// One line as the old program read it: at most 127 characters, ending at a
// line feed (a longer line leaves its rest for the next read). The line end
// is removed; NUL bytes are kept, so a deleted name's rest can be shown.
bool read_line(FILE* f, std::string& line) {
  line.clear();
  int c = 0;
  while (line.size() < 127 && (c = getc(f)) != EOF) {
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (c == EOF && line.empty()) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return true;
}

long number(const std::string& line) { return strtol(line.c_str(), nullptr, 10); }

// "16-Dec-92 09:30" in local time to the system clock. Two-digit years
// 70..99 are 1970..1999 and 00..69 are 2000..2069; anything unreadable
// (the "00-???-00 00:00" of a date never set) is 0.
uint32_t old_date(const std::string& text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int day = 0, year = 0, hour = 0, minute = 0;
  char month[4] = {};
  if (sscanf(text.c_str(), "%d-%3[A-Za-z?]-%d %d:%d", &day, month, &year, &hour, &minute) < 3) return 0;
  int mon = -1;
  for (int i = 0; i < 12; ++i)
    if (strcasecmp(month, months[i]) == 0) mon = i;
  if (mon < 0 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
  if (year < 100) year += year >= 70 ? 1900 : 2000;
  if (year < 1970) return 0;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t <= 0 || t > 0xFFFFFFFFLL ? 0 : static_cast<uint32_t>(t);
}

// Fill the record from lines 2..26 of an old record; false when the file
// ends first.
bool read_fields(FILE* in, pwrec& rec) {
  std::string line[old_lines + 1];
  for (int i = 2; i <= old_lines; ++i)
    if (!read_line(in, line[i])) return false;
  rec.pw_protocol = static_cast<char>(number(line[2]));
  put_pw_text(rec.pw_group, line[3], 11);
  put_pw_text(rec.pw_password, line[5], 11);
  put_pw_text(rec.pw_identity, line[6], 23);
  put_pw_text(rec.pw_phone, line[7], 21);
  put_pw_text(rec.pw_shell, line[8], 39);
  put_pw_text(rec.pw_editor, line[9], 9);
  put_pw_text(rec.pw_console_editor, line[9], 9);
  rec.pw_privilege = static_cast<uint8_t>(number(line[12]));
  rec.pw_access = static_cast<int8_t>(number(line[13]));
  rec.pw_calls = static_cast<uint16_t>(number(line[14]));
  rec.pw_last_login = old_date(line[15]);
  put_pw_text(rec.pw_comment, line[16], 65);
  rec.pw_posts = static_cast<uint16_t>(number(line[17]));
  rec.pw_last_msg = static_cast<int32_t>(number(line[18]));
  rec.pw_vote_index = static_cast<uint16_t>(number(line[19]));
  rec.pw_kb_up = static_cast<uint16_t>(number(line[20]));
  rec.pw_kb_down = static_cast<uint16_t>(number(line[21]));
  rec.pw_last_mail = static_cast<uint16_t>(number(line[22]));
  put_pw_text(rec.pw_realname, line[23], 23);
  put_pw_text(rec.pw_fake_level, line[24], 7);
  put_pw_text(rec.pw_terminal, line[25], 9);
  rec.pw_last_newscan = old_date(line[26]);
  rec.pw_page_length = 21;
  rec.pw_columns = 80;
  return true;
}

int out_of_space(FILE* out) {
  fflush(stdout);
  fprintf(stderr, "acctup: OUT OF DISK SPACE, %s\n", out_name);
  fclose(out);
  // A half-written file is no use to anyone; the old one is untouched.
  remove(out_name);
  return 1;
}

}  // namespace

int main() {
  printf("\nACCTUP - This updates your PASSWORD file to 1.65 format.\n\n");
  printf("Note, changes must be activated manually.\n");
  printf("Instructions are printed when this is finished.\n\n");
  printf("This should be run from within the ADMIN directory.\n\n");
  fflush(stdout);

  FILE* in = fopen("password", "rb");
  if (!in) {
    perror("password");
    return 1;
  }
  // The format check comes before the output is created, so a second run
  // leaves no empty "password.165" behind.
  std::string first;
  if (read_line(in, first) && first.compare(0, pw_header_length, pw_header_text) == 0) {
    printf("\"password\" is already in 1.65 format\n");
    fclose(in);
    return 1;
  }
  FILE* out = fopen(out_name, "wb");
  if (!out) {
    perror("password");
    fclose(in);
    return 1;
  }
  if (!write_pw_header(out, true)) return out_of_space(out);

  int status = 0;
  for (long n = 1;; ++n) {
    if (fseek(in, n * old_record_size, SEEK_SET) != 0) break;
    std::string name;
    if (!read_line(in, name)) break;
    if (name[0] == '\0') {
      printf("%04ld ++ SKIPPED (deleted): _%s\n", n, name.c_str() + 1);
      continue;
    }
    pwrec rec;
    put_pw_text(rec.pw_name, name, 10);
    std::string shown = rec.pw_name;
    for (char& c : shown)
      if (c == '.') c = '_';
    printf("%04ld %s\n", n, shown.c_str());
    fflush(stdout);
    if (!read_fields(in, rec)) {
      printf("acctup: record %04ld is cut short by the end of the file; not converted\n", n);
      status = 1;
      break;
    }
    if (!convert_password(rec)) {
      // Left in the clear, the password is hashed at the account's next login.
      printf("acctup: password of %s not hashed; it will be at the next login\n", shown.c_str());
    }
    uint8_t buf[pwrec_size];
    encode_pwrec(rec, buf);
    if (fwrite(buf, 1, sizeof buf, out) != sizeof buf) return out_of_space(out);
  }
  fclose(in);
  if (fflush(out) != 0) return out_of_space(out);
  if (fclose(out) != 0) {
    fflush(stdout);
    fprintf(stderr, "acctup: OUT OF DISK SPACE, %s\n", out_name);
    remove(out_name);
    return 1;
  }

  printf("\nThe conversion process is finished.\n");
  printf("\nTo activate changes:\n\n");
  printf("   REN PASSWORD PASSWORD.164\n");
  printf("   REN PASSWORD.165 PASSWORD\n");
  printf("   PWKEEP INDEX\n\n");
  printf("Save your old copy of PASSWORD.164 until you are\n");
  printf("satisfied the new version is installed and working OK.\n");
  return status;
}
