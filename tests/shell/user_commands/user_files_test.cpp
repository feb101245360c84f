// The caller's files: resolve_user_file and the commands built on it.
#include <unistd.h>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "sections/user_commands.h"
#include "user_fixture.h"

namespace {

// Records each call to the editor seam. edit_result sets what the fake returns; false stands for
// an edit that wrote nothing, which the edit test expects to leave no event.
struct edit_call {
  std::string path;
  bool ask_to_create;
};
std::vector<edit_call> edits;
bool edit_result = true;
bool fake_edit(const std::string& path, bool ask_to_create) {
  edits.push_back({path, ask_to_create});
  return edit_result;
}

// Records each listing request as "pattern since N".
std::vector<std::string> listed;
void fake_list(const std::string& pattern, long since) {
  listed.push_back(pattern + " since " + std::to_string(since));
}

class UserFiles : public user_test {
 protected:
  // The recorders are namespace-scope, so they are emptied for every test.
  void SetUp() override {
    user_test::SetUp();
    edits.clear();
    listed.clear();
    edit_result = true;
    add_account("fred", 5, 5, "Fred Flint");
    add_account("root", 9, 9, "The Sysop");
  }
  std::string home() { return path("users/fred"); }
};

// Outside sysop mode only a bare name is accepted. Trailing blanks are trimmed. Either kind of
// slash is refused, a blank means more than one file, and $ is an illegal character. An empty name
// gives "" with no message.
TEST_F(UserFiles, NamesOutsideSysopModeLandInTheHomeDirectory) {
  log_in("fred");
  struct {
    const char* typed;
    const char* result;  // relative to the home directory, "" for refused
    const char* message;
  } cases[] = {
      {"notes", "notes", ""},
      {"notes  ", "notes", ""},  // trailing blanks of the rest of the line
      {"../x", "", "Illegal filename.\n"},
      {"sub/x", "", "Illegal filename.\n"},
      {"..\\x", "", "Illegal filename.\n"},
      {"a b", "", "Single files only.\n"},
      {"a$b", "", "Illegal character in filename.\n"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string got = resolve_user_file(c.typed);
    EXPECT_EQ(got, *c.result ? home() + "/" + c.result : "");
    EXPECT_EQ(shown(), c.message);
  }
  // resolve_user_file creates the home directory on its first use.
  EXPECT_TRUE(exists("users/fred")) << "the home directory is made on first use";
}

// In sysop mode, absolute names and drive names are kept and backslashes become slashes. Relative
// names are joined to the current directory, and blanks are still refused.
TEST_F(UserFiles, SysopNamesArePathsFromTheCurrentDirectory) {
  log_in("root");
  ASSERT_EQ(chdir(path("users").c_str()), 0);
  EXPECT_EQ(resolve_user_file("/etc/passwd"), "/etc/passwd");
  EXPECT_EQ(resolve_user_file("\\etc\\x"), "/etc/x");
  EXPECT_EQ(resolve_user_file("c:autoexec.bat"), "c:autoexec.bat");
  EXPECT_EQ(resolve_user_file("../admin/events"), path("users") + "/../admin/events");
  EXPECT_EQ(resolve_user_file("a b"), "");
  EXPECT_EQ(shown(), "Single files only.\n");
  ASSERT_EQ(chdir("/"), 0);
  // At the root, joining adds no second slash: "tmp" becomes "/tmp".
  EXPECT_EQ(resolve_user_file("tmp"), "/tmp");  // no doubled separator at the root
}

TEST_F(UserFiles, TypeShowsHomeFilesAndRefusesPaths) {
  write("users/fred/notes", "my own notes\n");
  write("users/x", "SECRET of another directory\n");
  log_in("fred");
  EXPECT_EQ(run("type notes"), "my own notes\n");
  // The refused path is never opened, so nothing of the other file leaks into the output.
  std::string out = run("type ../x");
  EXPECT_NE(out.find("Illegal filename."), std::string::npos);
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  EXPECT_NE(run("type missing").find("type: No such file or directory"), std::string::npos);
  EXPECT_EQ(run("type"), "\ntype: No file specified.\n");
}

TEST_F(UserFiles, DeleteRemovesOneFileAndNeverTwo) {
  for (const char* f : {"a", "b", "notes"}) write(std::string("users/fred/") + f, "x\n");
  log_in("fred");
  // With two names, neither file is removed.
  EXPECT_EQ(run("delete a b"), "Single files only.\n");
  EXPECT_TRUE(exists("users/fred/a"));
  EXPECT_TRUE(exists("users/fred/b"));

  EXPECT_EQ(run("delete notes"), "");
  EXPECT_FALSE(exists("users/fred/notes"));

  // A second delete of the same file fails. The error is shown with the full path and also written
  // to admin/errors.
  std::string out = run("delete notes");
  EXPECT_NE(out.find("delete: No such file or directory, " + home() + "/notes"), std::string::npos) << out;
  EXPECT_NE(read("admin/errors").find("delete: No such file or directory"), std::string::npos);
  EXPECT_NE(run("delete ../a").find("Illegal filename."), std::string::npos);
}

TEST_F(UserFiles, TailShowsTheLastLines) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  write("users/fred/log", text);
  log_in("fred").pw_flags[4] |= 1;  // no paging question
  std::string all = run("tail log");
  EXPECT_EQ(all.find("line 10\n"), std::string::npos);
  EXPECT_NE(all.find("\nline 11\n"), std::string::npos);
  EXPECT_NE(all.find("line 30\n"), std::string::npos);
  // A leading number sets the count.
  EXPECT_EQ(run("tail 3 log"), "\nline 28\nline 29\nline 30\n");
  EXPECT_NE(run("tail nothing").find("tail: No such file or directory"), std::string::npos);
  EXPECT_EQ(run("tail"), "\ntail: No file specified.\n");
}

TEST_F(UserFiles, EditGoesToTheEditorAndNotesTheChange) {
  log_in("fred");
  user_seam.edit_text_file = fake_edit;
  // edit passes the home path with ask_to_create set. A successful edit is logged with the
  // display_path form of that path.
  run("edit notes");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].path, home() + "/notes");
  EXPECT_TRUE(edits[0].ask_to_create);
  EXPECT_NE(read("admin/events").find("| Edit " + display_path(home() + "/notes")), std::string::npos);

  edit_result = false;  // not written: nothing noted
  run("edit other");
  EXPECT_EQ(read("admin/events").find("other"), std::string::npos);
}

TEST_F(UserFiles, DisplayPathIsLowerCaseWithoutDrive) {
  // The drive prefix is dropped, backslashes become slashes, and everything is lowered.
  EXPECT_EQ(display_path("C:\\KOBBLE\\Users\\Fred"), "/kobble/users/fred");
  EXPECT_EQ(display_path("/tmp/A"), "/tmp/a");
}

TEST_F(UserFiles, DirListsThroughTheFilesSection) {
  log_in("fred");
  // With no fake installed, the real files section lists the empty home directory.
  EXPECT_NE(run("dir").find("No files found."), std::string::npos);  // the files section lists the empty home
  user_seam.list_files = fake_list;
  run("dir");
  run("dir *.txt");
  run("dir ../*");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], home() + "/*.* since 0");
  EXPECT_EQ(listed[1], home() + "/*.txt since 0");
}

TEST_F(UserFiles, RenameAndCdAreForTheSysop) {
  write("users/fred/old", "x");
  log_in("fred");
  // fred may not rename, and cd and path keep him in his home directory.
  EXPECT_EQ(run("rename old new"), "\nInsufficient Privilege.\n");
  EXPECT_EQ(run("cd /"), "You are limited to your home directory.\n");
  EXPECT_EQ(run("path /"), "You are limited to your home directory.\n");

  log_in("root");
  ASSERT_EQ(chdir(home().c_str()), 0);
  // root renames relative to the current directory, which is fred's home here.
  EXPECT_EQ(run("rename old new"), "");
  EXPECT_TRUE(exists("users/fred/new"));
  EXPECT_EQ(run("rename new"), "\nrename: Two names needed.\n");
  EXPECT_NE(run("rename nothing x").find("rename: No such file or directory, nothing x"), std::string::npos);

  // GCC 12 wrongly warns of overlapping copies in std::string here; silenced
  // for these statements only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  EXPECT_EQ(run("cd " + path("admin")), "\n" + display_path(path("admin")) + "\n");
  // A bare cd reports the directory the previous cd moved to.
  EXPECT_EQ(run("cd"), "\n" + display_path(path("admin")) + "\n");
#pragma GCC diagnostic pop
  EXPECT_EQ(run("cd /no/such/dir"), "\nNo such directory.\n");
}

TEST_F(UserFiles, HomeChangesToTheCallersDirectory) {
  log_in("fred");
  // GCC 12 wrongly warns of overlapping copies in std::string here; silenced
  // for these statements only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  EXPECT_EQ(run("home"), "\n" + display_path(path("users")) + "\n");  // none yet: the user root
  write("users/fred/x", "");
  EXPECT_EQ(run("home"), "\n" + display_path(home()) + "\n");
#pragma GCC diagnostic pop
}

TEST_F(UserFiles, PlanShowsThePlanTextAndEditsByLevel) {
  write("text/plan", "Tell us about yourself.\n");
  user_seam.edit_text_file = fake_edit;
  log_in("fred");
  // With no plan file yet, the plan text is shown and the editor is asked to create the file.
  EXPECT_EQ(run("plan"), "Tell us about yourself.\n");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].path, home() + "/plan");
  EXPECT_TRUE(edits[0].ask_to_create);

  write("users/fred/plan", "my plan\n");
  EXPECT_EQ(run("plan"), "");  // it exists: no text, straight to the editor
  EXPECT_EQ(edits.size(), 2u);

  reload("plan_ok: 6\n");
  run("plan");
  // plan_ok 6 is above fred's level, so the editor is not called again.
  EXPECT_EQ(edits.size(), 2u) << "level class 5 is below plan_ok";
}

TEST_F(UserFiles, JournalMayBeChangedWithFlagAndLevel) {
  write("system/journal", "Dear diary\n");
  user_seam.edit_text_file = fake_edit;
  pwrec& u = log_in("fred");
  type_lines({"no"});
  // The journal is shown, then "no" leaves it alone and "yes" opens system/journal in the editor.
  EXPECT_EQ(run("journal"), "\nDear diary\n\nChange this (yes/no)? no\n");
  EXPECT_TRUE(edits.empty());
  type_lines({"yes"});
  run("j");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].path, path("system/journal"));

  setpwflag(u, "Change entries in JOURNAL", false);
  // A cleared flag, or a journal_ok level above fred's, shows the journal without the question.
  EXPECT_EQ(run("journal"), "\nDear diary\n");
  setpwflag(u, "Change entries in JOURNAL", true);
  reload("journal_ok: 6\n");
  EXPECT_EQ(run("journal"), "\nDear diary\n");
}

}  // namespace
