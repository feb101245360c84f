// pwkeep create, seen from the BBS's side: the accounts it writes are read
// back with the password module, and the sysop's password works at login
// while the "default" template opens for nobody.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "accounts/password.h"
#include "accounts/pwfile.h"
#include "base/settings.h"

namespace fs = std::filesystem;

namespace {

TEST(PwkeepCreate, AccountsOpenWithTheGivenPasswordOnly) {
  const char* bin = getenv("KOBBLE_BIN");
  ASSERT_NE(bin, nullptr) << "KOBBLE_BIN must point at the built programs";
  char tmpl[] = "/tmp/kobble-pwkeep-XXXXXX";
  fs::path top = mkdtemp(tmpl);
  fs::create_directories(top / "kobble" / "admin");
  std::ofstream(top / "static") << "kobble: " << (top / "kobble").string() << "\nuser: " << (top / "users").string()
                                << "\nnode: junction\n";

  std::string command = "printf 'y\\n' | KOBBLE='" + (top / "static").string() +
                        "' KOBBLE_SYSOP_PASSWORD='TopSecret9' '" + bin + "/pwkeep' create >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0);

  conf.paths.admin = (top / "kobble" / "admin").string();
  conf.paths.password = conf.paths.admin + "/password";
  conf.paths.index = conf.paths.admin + "/index";
  set_pw_tool_mode(true);

  pwrec_ptr sysop = getpw("system");
  ASSERT_TRUE(sysop);
  EXPECT_EQ(sysop->pw_recno, 2);
  EXPECT_EQ(sysop->pw_access, 9);
  EXPECT_EQ(sysop->pw_privilege, 9);
  EXPECT_STREQ(sysop->pw_identity, "SYSTEM 0PERATOR");
  EXPECT_FALSE(password_in_clear(*sysop));
  EXPECT_FALSE(password_locked(*sysop));
  // The password set here counts in full, with its case.
  EXPECT_FALSE(password_old_form(*sysop));
  EXPECT_TRUE(check_password(*sysop, "TopSecret9"));
  EXPECT_FALSE(check_password(*sysop, "topsecret9"));
  EXPECT_FALSE(check_password(*sysop, "TopSecre"));
  EXPECT_FALSE(check_password(*sysop, ""));

  pwrec_ptr model = getpw("default");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->pw_recno, 1);
  EXPECT_TRUE(password_locked(*model));
  EXPECT_FALSE(check_password(*model, ""));
  EXPECT_FALSE(check_password(*model, "*"));
  EXPECT_EQ(model->pw_page_length, 24);
  EXPECT_EQ(model->pw_columns, 80);
  EXPECT_EQ(model->pw_protocol, 'X');
  EXPECT_STREQ(model->pw_comment, "No comment..");

  set_pw_tool_mode(false);
  fs::remove_all(top);
}

}  // namespace
