// pwkeep's commands that rewrite the password file through a work copy:
// crunch squeezes deleted records out, purge also drops old accounts. Both
// replace the file only after the whole copy is written, keep the old one
// as ".OLD", and rebuild the index since record numbers change.

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

struct purge_criteria {
  int max_access = 0;
  int max_calls = 1;
  int days = 180;
};

std::string work_copy_path() { return conf.paths.password + ".NEW"; }

// Record 0 is the file header, not an account, so it goes into the work copy unchanged as its
// first record and the copied accounts are numbered from 1 as in the source.
void copy_header(const record_file& pw, work_copy& out) {
  uint8_t bytes[pwrec_size];
  if (pw.read(0, bytes) != pwrec_size) fail(3, "pwkeep: error reading record %d\n", 0);
  out.append(bytes);
}

// An empty answer or one of only spaces and tabs keeps the default; for example, pressing Enter at
// the days question leaves days at 180.
bool number_given(const std::string& answer) { return answer.find_first_not_of(" \t") != std::string::npos; }

// Only the calls and days answers can be left blank; the access level is always parsed, so a blank
// answer there gives atoi("") = 0.
void ask_criteria(purge_criteria& c) {
  c.max_access = atoi(ask("Maximum access level to purge? ").c_str());
  if (std::string a = ask("      Maximum number of calls? "); number_given(a)) c.max_calls = atoi(a.c_str());
  if (std::string a = ask("    Not called for [180] days? "); number_given(a)) c.days = atoi(a.c_str());
  printf("\n");
}

}  // namespace

// Only pwrec_defined bytes of each record are read here, enough to see whether it was deleted;
// records that are kept are copied whole by copy_record.
void cmd_crunch(const args&) {
  record_file pw;
  if (!pw.open(conf.paths.password)) {
    fail_system(2, conf.paths.password);
  }
  // One record is the header, so a file of 101 records reports 100 users.
  printf("There are %d users in the password file.\n\n", pw.records() - 1);
  pw.warn_partial_tail();

  work_copy out;
  out.create(work_copy_path());
  copy_header(pw, out);
  int deleted = 0;
  for (int n = 1; n < pw.records(); ++n) {
    uint8_t bytes[pwrec_defined];
    if (pw.read(n, bytes, sizeof bytes) != static_cast<long>(sizeof bytes))
      fail(3, "pwkeep: error reading record %d\n", n);
    // A first byte of 0 marks a deleted record; its name is shown from byte 1 with a "_" before
    // it.
    if (bytes[0] == 0) {
      printf("++ SKIPPED %d (deleted): _%s\n", n, record_name(bytes + 1, pwkey_size - 2).c_str());
      ++deleted;
      continue;
    }
    copy_record(pw, n, out);
  }
  out.finish();
  printf("pwkeep: %d deleted accounts were found\n", deleted);

  // The index is rebuilt last because every record after a skipped one has moved down by one.
  replace_password_file();
  cmd_index({});
}

// Fewer than 3 arguments asks for the criteria; 3 or more takes them from the arguments. Only
// exactly 4 arguments skips both confirmations, whatever the fourth one says.
void cmd_purge(const args& a) {
  purge_criteria c;
  bool asking = a.size() < 3;
  bool confirming = a.size() != 4;
  if (asking) {
    show_banner();
    printf("PURGE will remove user accounts based on selected criteria\n");
    printf("of number of calls, access level, and date of last call.\n\n");
    printf("This will create a PASSWORD.NEW file which may then\n");
    printf("be used to replace the original password file if desired.\n");
  } else {
    c.max_access = atoi(a[0].c_str());
    c.max_calls = atoi(a[1].c_str());
    c.days = atoi(a[2].c_str());
  }

  record_file pw;
  if (!pw.open(conf.paths.password)) {
    fail_system(2, conf.paths.password);
  }
  int accounts = pw.records() - 1;
  printf("\nThere are %d users in the password file.\n\n", accounts);
  pw.warn_partial_tail();

  if (asking) ask_criteria(c);
  printf("Matching criteria:\n\n");
  printf("At or below access %d\n", c.max_access);
  printf("Have called %d or fewer times\n", c.max_calls);
  printf("Not called for %d days\n\n", c.days);
  if (confirming && !is_yes(ask("Purge accounts (y/n)? "))) return;

  // With days = 180 the cutoff is now minus 15,552,000 seconds. An account qualifies only when its
  // last login is strictly earlier than that.
  int64_t cutoff = now() - static_cast<int64_t>(c.days) * 86400;
  work_copy out;
  out.create(work_copy_path());
  copy_header(pw, out);
  int purged = 0;
  for (int n = 1; n < pw.records(); ++n) {
    uint8_t bytes[pwrec_size];
    if (pw.read(n, bytes) != pwrec_size) fail(3, "pwkeep: error reading record %d\n", n);
    pwrec rec = decode_record(bytes);
    std::string shown = record_name(bytes);
    if (bytes[0] == 0) shown = '_' + record_name(bytes + 1, pwkey_size - 2);
    printf("%-10s     Access: %2d Calls: %4d    Laston: %9.9s   ", shown.c_str(), rec.pw_access, rec.pw_calls,
           format_time(2, from_disk_time(rec.pw_last_login)).c_str());

    // Deleted records are left out of the copy, as crunch does.
    if (bytes[0] == 0) {
      printf("(CRUNCHED)\n");
      continue;
    }
    // Accounts with a negative access level and the "default" template are always copied, whatever
    // the criteria.
    if (rec.pw_access < 0 || strcasecmp(shown.c_str(), "default") == 0) {
      printf("(saved)\n");
      out.append(bytes);
      continue;
    }
    // All three criteria must hold; for example, with the defaults an account at access 0 with 2
    // calls is kept however old it is.
    if (rec.pw_access <= c.max_access && rec.pw_calls <= c.max_calls && from_disk_time(rec.pw_last_login) < cutoff) {
      printf("(PURGED)\n");
      ++purged;
      continue;
    }
    printf("\n");
    out.append(bytes);
  }
  // The ".NEW" file is complete before the final question, so answering no leaves it on disk and
  // only skips replacing the password file.
  out.finish();

  if (confirming) {
    printf("\n%d accounts in password file\n", accounts);
    printf("%d of these will be purged if you answer Y.\n", purged);
    if (!is_yes(ask("\nActivate these changes? "))) return;
  }
  replace_password_file();
  printf("\npwkeep: %d accounts were purged\n", purged);
  log_pwkeep_event(std::to_string(purged) + " accounts purged");
  cmd_index({});
}
