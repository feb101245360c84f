// pwkeep's reports: list accounts in name order, show one account's profile,
// and export every account to a text file of quoted fields.

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/file_share.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

// Disk times go through from_disk_time; find and export use the long style 0, and list uses the
// short style 2.
std::string long_date(uint32_t t) { return format_time(0, from_disk_time(t)); }
std::string short_date(uint32_t t) { return format_time(2, from_disk_time(t)); }

}  // namespace

// Arguments: "brief" first and/or an access level last. "list brief" prints index keys only, "list
// 10" prints full lines for level 10, and "list brief 10" prints the names at level 10.
void cmd_list(const args& a) {
  bool brief = !a.empty() && strcasecmp(a[0].c_str(), "brief") == 0;
  // Only the first character is tested and atoi reads the number, so "10x" counts as level 10.
  bool one_level = !a.empty() && isdigit(static_cast<unsigned char>(a.back()[0]));
  int level = one_level ? atoi(a.back().c_str()) : 0;

  int result;
  // Names alone come from the index keys, so this case never reads the password file.
  if (brief && !one_level) {
    result = walkpw_keys([](const std::string& key, int) {
      printf("%s\n", key.c_str());
      return 0;
    });
  } else {
    // The walk skips records it cannot load; without the file it would
    // list nothing and say nothing.
    if (record_file pw; !pw.open(conf.paths.password)) fail_system(2, conf.paths.password);
    result = walkpw([&](pwrec& rec) {
      // Records at other access levels are skipped.
      if (one_level && rec.pw_access != level) return 0;
      if (brief)
        printf("%s\n", rec.pw_name);
      else
        printf("%2d   %-10.10s %3d %3d    %9.9s  %-12.12s  %.22s\n", rec.pw_access, rec.pw_name, rec.pw_calls,
               rec.pw_posts, short_date(rec.pw_last_login).c_str(), rec.pw_phone, rec.pw_identity);
      return 0;
    });
  }
  // A negative result is the index module's code, shown as it is, and the program exits with 1.
  if (result < 0) fail(1, "pwkeep: Error %d\n", result);
}

// The file is opened only when names are given; each name is looked up in the index, and its
// record is then read straight from the file by number.
void cmd_find(const args& a) {
  record_file pw;
  if (!a.empty() && !pw.open(conf.paths.password)) {
    fail_system(2, conf.paths.password);
  }
  for (const std::string& word : a) {
    std::string name = word;
    // Record 0 is the header, so an account has a number of 1 or more; 0 means not found, and
    // negatives are error codes.
    int recno = findpw(name);
    if (recno <= 0) {
      // A missing name is reported and the remaining names are still looked up.
      printf("%s: not found (code %d)\n", name.c_str(), lookup_code(recno));
      continue;
    }
    uint8_t bytes[pwrec_size];
    if (pw.read(recno, bytes) != pwrec_size) fail(3, "pwkeep: error reading record %ld\n", static_cast<long>(recno));
    pwrec rec = decode_record(bytes);
    printf("\nACCOUNT PROFILE - %s (record %d)\n\n", rec.pw_name, recno);
    printf("   User: %s (%s)\n", rec.pw_name, rec.pw_identity);
    printf("  Phone: %s (%s)\n", rec.pw_phone, rec.pw_realname);
    printf("  Calls: %d\n", rec.pw_calls);
    printf("  Posts: %d\n", rec.pw_posts);
    printf("Last on: %s\n", long_date(rec.pw_last_login).c_str());
  }
}

namespace {

// One line of the export: 52 quoted fields. Counts that are unsigned on disk
// are written unsigned; the reserved numbers and pw_recno are signed.
void export_line(FILE* out, const pwrec& r) {
  fprintf(out, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",", r.pw_name, r.pw_password, r.pw_identity, r.pw_realname,
          r.pw_phone, r.pw_shell);
  fprintf(out, "\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",", r.pw_editor, r.pw_console_editor, r.pw_comment, r.pw_fake_level,
          r.pw_terminal);
  fprintf(out, "\"%s\",\"%s\",\"%s\",\"%s\",", r.pw_spare_text1, r.pw_spare_text2, r.pw_account, r.pw_group);
  // pw_privilege is printed signed, so a byte 0xFF shows as -1; pw_protocol goes through unsigned
  // char and prints from 0 to 255.
  fprintf(out, "\"%d\",\"%d\",\"%u\",\"%u\",\"%u\",\"%u\",", r.pw_access, static_cast<int8_t>(r.pw_privilege),
          r.pw_age, r.pw_spare_bytes[0], r.pw_spare_bytes[1], r.pw_spare_bytes[2]);
  fprintf(out, "\"%u\",\"%u\",\"%u\",\"%u\",\"%u\",\"%u\",", r.pw_page_length, r.pw_columns,
          static_cast<unsigned char>(r.pw_protocol), r.pw_calls_today, r.pw_calls, r.pw_posts);
  fprintf(out, "\"%u\",\"%u\",\"%u\",\"%u\",\"%d\",\"%d\",", r.pw_last_mail, r.pw_minutes_today, r.pw_kb_up,
          r.pw_kb_down, r.pw_spare_num1, r.pw_spare_num2);
  fprintf(out, "\"%u\",\"%d\",\"%d\",\"%d\",", r.pw_vote_index, r.pw_spare_num3, r.pw_spare_num4, r.pw_recno);
  fprintf(out, "\"%s\",\"%ld\",", long_date(r.pw_spare_date1).c_str(), static_cast<long>(r.pw_last_msg));
  fprintf(out, "\"%s\",\"%s\",", long_date(r.pw_first_login).c_str(), long_date(r.pw_last_login).c_str());
  fprintf(out, "\"%s\",\"%s\",", long_date(r.pw_last_newscan).c_str(), long_date(r.pw_spare_date2).c_str());
  // Each flag goes through int32_t, so a value with its top bit set, such as 0xFFFFFFFF, prints as
  // -1.
  fprintf(out, "\"%s\",\"%ld\",\"%ld\",\"%ld\",", long_date(r.pw_spare_date3).c_str(),
          static_cast<long>(static_cast<int32_t>(r.pw_flags[0])),
          static_cast<long>(static_cast<int32_t>(r.pw_flags[1])),
          static_cast<long>(static_cast<int32_t>(r.pw_flags[2])));
  fprintf(
      out, "\"%ld\",\"%ld\",\"%ld\",\"%ld\",\"%ld\"\n", static_cast<long>(static_cast<int32_t>(r.pw_flags[3])),
      static_cast<long>(static_cast<int32_t>(r.pw_flags[4])), static_cast<long>(static_cast<int32_t>(r.pw_flags[5])),
      static_cast<long>(static_cast<int32_t>(r.pw_flags[6])), static_cast<long>(static_cast<int32_t>(r.pw_flags[7])));
}

}  // namespace

// The one optional argument names the output file; without it, "export.out" is used.
void cmd_export(const args& a) {
  std::string output = a.size() == 1 ? a[0] : "export.out";
  record_file pw;
  if (!pw.open(conf.paths.password)) fail(3, "pwkeep: can't open %s\n", conf.paths.password.c_str());
  file_ptr out(fopen(output.c_str(), "w"));
  if (!out) fail(3, "pwkeep: can't open output file %s\n", output.c_str());

  printf("pwkeep: %ld accounts; writing to %s\n", static_cast<long>(pw.records()), output.c_str());
  pw.warn_partial_tail();
  // The loop starts at 1 to pass over the header record.
  for (int n = 1; n < pw.records(); ++n) {
    uint8_t bytes[pwrec_size];
    if (pw.read(n, bytes) != pwrec_size) fail(3, "pwkeep: error reading record %ld\n", static_cast<long>(n));
    // A zero first byte is an empty name, an unused slot, which is left out of the export.
    if (bytes[0] == 0) continue;
    export_line(out.get(), decode_record(bytes));
  }
  // release hands the stream to fclose, so file_ptr does not close it a second time; a failed
  // close means buffered lines were lost.
  if (fclose(out.release()) != 0) fail(4, "pwkeep: Disk full\n");
  printf("pwkeep: output written to %s\n", output.c_str());
}
