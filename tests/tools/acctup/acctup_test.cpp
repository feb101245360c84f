// acctup run as the sysop runs it: in a directory holding an old password
// file built here, reading what it prints and the file it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/password.h"
#include "accounts/pwfile.h"

namespace {

// The program's exit status, or -1 if it did not exit normally, and what it wrote to stdout and to
// stderr.
struct run_result {
  int code;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  // A file that does not exist reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One old account: 26 lines, padded to 256 bytes.
std::string old_record(const std::vector<std::string>& lines) {
  std::string r;
  // Every field ends with CR LF. Records whose fields would exceed 256 bytes fail the check, and
  // shorter ones are padded with NULs.
  for (const auto& l : lines) r += l + "\r\n";
  EXPECT_LE(r.size(), 256u);
  r.resize(256, '\0');
  return r;
}

std::vector<std::string> joe_lines() {
  // These are the 26 fields in their file order. The assertions below tie each one to its field:
  // the sixth is cut to 23 characters, and the fifteenth and last are dates.
  return {"joe.b",
          "90",
          "staff",
          "unused",
          "OpenSesame",
          "Joe Bloggs the Great Old",
          "+1 555 0199",
          "!door game",
          "vi-editor",
          "x",
          "x",
          "5",
          "3",
          "1234",
          "31-Dec-99 23:59",
          "a comment",
          "17",
          "70000",
          "4",
          "100",
          "200",
          "9",
          "Joseph",
          "Level Three",
          "ansi",
          "05-Mar-05 10:00"};
}

class Acctup : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-acctup-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& name, const std::string& content) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out << content;
  }

  run_result run() {
    const char* bin = getenv("KOBBLE_BIN");
    // KOBBLE_BIN points at the built programs; without it the path is relative to the directory
    // the tests run from.
    std::string program = std::string(bin ? bin : "build/bin") + "/acctup";
    // TZ=UTC makes the date fields convert to the fixed time values asserted below. Both outputs
    // go to files inside the test directory.
    std::string cmd = "cd '" + dir + "' && TZ=UTC '" + program + "' >out.txt 2>err.txt";
    int status = system(cmd.c_str());
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/out.txt"), slurp(dir + "/err.txt")};
    return r;
  }
};

// The exact text printed at the start of each run, even a failed one; outro follows a conversion
// that got to its end.
const char intro[] =
    "\nACCTUP - This updates your PASSWORD file to 1.65 format.\n\n"
    "Note, changes must be activated manually.\n"
    "Instructions are printed when this is finished.\n\n"
    "This should be run from within the ADMIN directory.\n\n";
const char outro[] =
    "\nThe conversion process is finished.\n"
    "\nTo activate changes:\n\n"
    "   REN PASSWORD PASSWORD.164\n"
    "   REN PASSWORD.165 PASSWORD\n"
    "   PWKEEP INDEX\n\n"
    "Save your old copy of PASSWORD.164 until you are\n"
    "satisfied the new version is installed and working OK.\n";

}  // namespace

TEST_F(Acctup, ConvertsAnOldFileAndRefusesToRunTwice) {
  // Every field of this record is empty except the name, a date that cannot be parsed and a last
  // field of garbage; both dates must come out as 0.
  std::vector<std::string> ann(26, "");
  ann[0] = "ann";
  ann[14] = "00-?\?\?-00 00:00";
  ann[25] = "garbage";
  std::vector<std::string> old = joe_lines();
  // A NUL first byte marks the account as deleted. The report shows that byte as "_", and joe's
  // full stop as "_" too, while the stored name keeps it.
  old[0] = std::string("\0ldname", 7);  // a deleted account keeps the rest of its name
  std::string deleted = old_record(old);
  write("password",
        std::string("old header\r\n").append(244, '\0') + old_record(joe_lines()) + deleted + old_record(ann));

  run_result r = run();
  EXPECT_EQ(r.code, 0) << r.err;
  // The deleted record keeps its number, 0002, but is reported as skipped and never written.
  EXPECT_EQ(r.out, std::string(intro) + "0001 joe_b\n0002 ++ SKIPPED (deleted): _ldname\n0003 ann\n" + outro);
  EXPECT_EQ(r.err, "");

  std::string file = slurp(dir + "/password.165");
  // A 1024-byte header and one 1024-byte record for each account written: joe and ann, so 3 ×
  // 1024.
  ASSERT_EQ(file.size(), 3u * 1024);
  // The 27-byte header text ends in an end-of-file byte and a NUL, and the rest of the header is
  // zeros.
  EXPECT_EQ(file.substr(0, 27), std::string("Kobble Password File V2\r\n\x1a\0", 27));
  EXPECT_EQ(file.substr(27, 997), std::string(997, '\0'));

  pwrec joe;
  ASSERT_TRUE(decode_pwrec(reinterpret_cast<const uint8_t*>(file.data() + 1024), joe));
  EXPECT_STREQ(joe.pw_name, "joe.b");  // the full stop is kept
  EXPECT_EQ(joe.pw_protocol, 90);
  EXPECT_STREQ(joe.pw_group, "staff");
  EXPECT_STREQ(joe.pw_identity, "Joe Bloggs the Great Ol");  // cut to 23
  EXPECT_STREQ(joe.pw_phone, "+1 555 0199");
  EXPECT_STREQ(joe.pw_shell, "!door game");
  EXPECT_STREQ(joe.pw_editor, "vi-editor");
  EXPECT_STREQ(joe.pw_console_editor, "vi-editor");
  EXPECT_EQ(joe.pw_privilege, 5);
  EXPECT_EQ(joe.pw_access, 3);
  EXPECT_EQ(joe.pw_calls, 1234);
  EXPECT_EQ(joe.pw_last_login, 946684740u);  // 31 Dec 1999 23:59 UTC
  EXPECT_STREQ(joe.pw_comment, "a comment");
  EXPECT_EQ(joe.pw_posts, 17);
  EXPECT_EQ(joe.pw_last_msg, 70000);
  EXPECT_EQ(joe.pw_vote_index, 4);
  EXPECT_EQ(joe.pw_kb_up, 100);
  EXPECT_EQ(joe.pw_kb_down, 200);
  EXPECT_EQ(joe.pw_last_mail, 9);
  EXPECT_STREQ(joe.pw_realname, "Joseph");
  EXPECT_STREQ(joe.pw_fake_level, "Level T");  // cut to 7
  EXPECT_STREQ(joe.pw_terminal, "ansi");
  EXPECT_EQ(joe.pw_last_newscan, 1110016800u);  // 5 Mar 2005 10:00 UTC: two-digit years below 70 are 20xx
  EXPECT_EQ(joe.pw_page_length, 21);
  EXPECT_EQ(joe.pw_columns, 80);
  EXPECT_EQ(joe.pw_recno, 0);
  EXPECT_EQ(joe.pw_flags[0], 0u);
  // The password went in hashed, and opens the account by the usual rule.
  EXPECT_EQ(file.find("OpenSesame"), std::string::npos);
  EXPECT_FALSE(password_in_clear(joe));
  // Only the first eight characters, lower-cased, decide: "opensesa" opens the account and
  // "opensesx" does not.
  EXPECT_TRUE(check_password(joe, "opensesa"));
  EXPECT_FALSE(check_password(joe, "opensesx"));

  pwrec a;
  ASSERT_TRUE(decode_pwrec(reinterpret_cast<const uint8_t*>(file.data() + 2048), a));
  EXPECT_STREQ(a.pw_name, "ann");
  EXPECT_FALSE(has_password(a));  // no password stays no password
  EXPECT_EQ(a.pw_last_login, 0u);
  EXPECT_EQ(a.pw_last_newscan, 0u);

  // Swapped in, the new file is recognised and nothing new is written.
  std::filesystem::rename(dir + "/password.165", dir + "/password");
  r = run();
  // A second run fails with status 1 and creates no new output file.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, std::string(intro) + "\"password\" is already in 1.65 format\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/password.165"));
}

TEST_F(Acctup, ARecordCutShortEndsTheConversionThere) {
  std::string joe = old_record(joe_lines());
  std::vector<std::string> bob = joe_lines();
  bob[0] = "bob";
  // Only the first 40 bytes of bob's record remain, so the file ends inside it.
  std::string cut = old_record(bob).substr(0, 40);  // ends after a few lines
  write("password", std::string(256, '\0') + joe + cut);
  run_result r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, std::string(intro) + "0001 joe_b\n0002 bob\n" +
                       "acctup: record 0002 is cut short by the end of the file; not converted\n" + outro);
  // The output holds the header and joe only; the cut record is counted and reported but not
  // written, and the closing text still follows.
  EXPECT_EQ(slurp(dir + "/password.165").size(), 2u * 1024);
}

TEST_F(Acctup, MissingInputAndAFullDiskFailWithTheirMessages) {
  run_result r = run();
  EXPECT_EQ(r.code, 1);
  // With no input file only the intro is printed, and the error goes to stderr as the file name
  // and the system's text.
  EXPECT_EQ(r.out, intro);
  EXPECT_EQ(r.err, "password: No such file or directory\n");

  write("password", std::string(256, '\0') + old_record(joe_lines()));
  // Every write through this link fails for lack of space. Afterwards the name password.165 no
  // longer exists, and the input keeps its 512 bytes.
  ASSERT_EQ(symlink("/dev/full", (dir + "/password.165").c_str()), 0);
  r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "acctup: OUT OF DISK SPACE, password.165\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/password.165"));  // nothing half-written is left
  EXPECT_EQ(slurp(dir + "/password").size(), 512u);
}
