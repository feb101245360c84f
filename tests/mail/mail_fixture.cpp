/*
 * Gives each mail test a fresh directory tree under /tmp. It resets the global settings and call
 * state to point into that tree and starts a fake live caller, whose output sent() collects.
 * add_account goes through the password-file functions, so accounts look to the code under test as
 * real ones do. TearDown hangs up before closing the password files and deletes the tree last.
 * expected_data and expected_index build the bytes a mailbox's data and index files should hold.
 */
#include "tests/mail/mail_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "sections/mail/address.h"
#include "sections/mail/delivery.h"

void mail_test::SetUp() {
  char tmpl[] = "/tmp/kobble-mail-XXXXXX";
  // mkdtemp makes a directory with a unique name, so test processes running side by side never
  // share files.
  root = mkdtemp(tmpl);
  for (const char* d : {"admin", "system", "users", "spool"}) mkdir(path(d).c_str(), 0755);
  conf = settings{};
  conf.kobble = root;
  // derive_paths runs before the assignments below, so the explicit test paths override whatever
  // it derives.
  derive_paths();
  conf.paths.admin = path("admin");
  conf.paths.system = path("system");
  conf.user = path("users");
  conf.spool = path("spool");
  conf.outbox = path("spool/outbox");
  conf.node = "testbox";
  conf.uucpname = "testbox";
  conf.numlist = 20;
  conf.buflines = 256;
  conf.uucpfrom = "%A";
  conf.queued = 7;
  conf.exit = 0;
  conf.zone_name = "GMT";
  reset_for_new_call();
  mail_hold_seconds = 60;
  alias_lines.clear();
  // The password file starts with only its header record, and the index with one zeroed node.
  uint8_t header[pwrec_size];
  encode_pw_header(header, false);
  write("admin/password", std::string(reinterpret_cast<char*>(header), sizeof header));
  write("admin/index", std::string(pwnode_size, '\0'));
  set_pw_tool_mode(false);
  set_file_sharing(false);
  // Connecting the fake caller comes last, once conf points at the new tree.
  call_on_fake_line(fake_caller::live, screen.file());
}

void mail_test::add_account(const std::string& name, int access, const std::string& identity) {
  // newpw hands out the record number; addpw indexes the name to it, and savepw writes the record.
  // An ASSERT failure here leaves only this helper, not the test body.
  int recno = newpw();
  ASSERT_GT(recno, 0);
  pwrec rec;
  put_pw_text(rec.pw_name, name);
  put_pw_text(rec.pw_identity, identity);
  rec.pw_access = static_cast<int8_t>(access);
  rec.pw_recno = static_cast<int16_t>(recno);
  std::string key = name;
  ASSERT_EQ(addpw(key, recno), 0);
  ASSERT_TRUE(savepw(rec));
}

void mail_test::TearDown() {
  hang_up_fake_line();
  if (pw_index_open()) closepw();
  closepwfile();
  std::filesystem::remove_all(root);
}

std::string mail_test::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void mail_test::write(const std::string& relative, const std::string& content) const {
  std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
  std::ofstream(path(relative), std::ios::binary | std::ios::trunc) << content;
}

bool mail_test::exists(const std::string& relative) const {
  struct stat st {};
  return stat(path(relative).c_str(), &st) == 0;
}

// Appends the letter text as given through append_letter, with no expansion or added headers, and
// returns what append_letter returns.
int mail_test::deliver(const std::string& owner, const std::string& letter, const std::string& folder) {
  mbox m;
  mbox_open(m, owner, folder);
  return append_letter(m, [&](FILE* d) { return fwrite(letter.data(), 1, letter.size(), d) == letter.size(); });
}

std::string expected_data(const std::vector<std::string>& letters) {
  // An empty list gives an empty string, not a lone separator.
  if (letters.empty()) return "";
  std::string sep(4, '\1');
  std::string out = sep;
  for (const auto& l : letters) out += l + sep;
  return out;
}

// Each 36-byte entry starts with the offset and then the length, each four bytes least significant
// first. The offset starts at 4, past the leading separator, and moves by the length plus 4;
// letters of 10 and 5 bytes get offsets 4 and 18.
std::string expected_index(const std::vector<std::string>& letters) {
  std::string out;
  long offset = 4;
  for (const auto& l : letters) {
    unsigned char e[36] = {};
    long len = static_cast<long>(l.size());
    for (int i = 0; i < 4; ++i) {
      e[i] = static_cast<unsigned char>(offset >> (8 * i));
      e[4 + i] = static_cast<unsigned char>(len >> (8 * i));
    }
    out.append(reinterpret_cast<char*>(e), 36);
    offset += len + 4;
  }
  return out;
}
