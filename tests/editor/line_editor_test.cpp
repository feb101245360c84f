// The line editor: entering lines and the control lines, the buffer's
// capacity, the "Edit> " menu with its line ranges, uploads, external
// editors, editing text files, and the claiming of work files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/work_file.h"
#include "line_editor_fixture.h"

namespace {

using namespace std::string_literals;

// Drives enter_message with queued keys, usually starting from a buffer preset to ten numbered
// lines.
class LineEditor : public line_editor_test {
 protected:
  // Enter a message with what is typed; the result, or nothing when the
  // editor waited for more keys.
  std::optional<bool> enter(const std::string& keys, bool introduction = true, bool prefilled = false) {
    type(keys);
    bool result = false;
    // run returns false when enter_message asked for more keys than were typed; mapping that to
    // nullopt lets a test tell "still waiting" apart from a false result.
    if (!run([&] { result = enter_message(introduction, prefilled); })) return std::nullopt;
    return result;
  }
  // Ten lines "line 1".."line 10" in the buffer.
  void ten_lines() {
    // The buffer is cleared first, so line n always holds "line n" whatever an earlier case left
    // behind.
    linebuffer.clear();
    for (int i = 1; i <= 10; ++i) linebuffer.add("line " + std::to_string(i));
  }
  // At the menu with ten lines: the menu lines, then quit.
  std::string at_menu(const std::string& keys) {
    ten_lines();
    // Unread keys and earlier output are thrown away, so the returned text covers only this
    // session. The keys are followed by q and y, so every session ends by quitting and confirming.
    forget_typed();
    seen();
    // Introduction false and prefilled true start the editor at the Edit menu, as the menu prompts
    // in the expected output show.
    EXPECT_TRUE(enter(keys + "q\ny\n", false, true).has_value()) << keys;
    return seen();
  }
};

// Each case gives the keys, the expected result (nullopt if the editor would still be waiting),
// and the lines left in the buffer; /s and .S save, /EX and a lone dot go to the menu, and /?
// shows help and goes on.
TEST_F(LineEditor, EntryEndsWithTheControlLines) {
  struct {
    const char* keys;
    std::optional<bool> result;
    int lines;
  } cases[] = {
      {"one\ntwo\n/s\n", true, 2},
      {"one\n.S\n", true, 1},
      {"/s\n", false, 0},                   // nothing typed: nothing to post
      {"one\ntwo\nthree\n/q\n", false, 0},  // three lines: no question
      {"one\n/EX\ns\n", true, 1},           // to the menu, then save there
      {"one\n.\ns\n", true, 1},
      {"one\n/?\ntwo\n/s\n", true, 2},
  };
  // Each case starts with an empty buffer, so the counts are only the lines typed in that case.
  for (const auto& c : cases) {
    linebuffer.clear();
    EXPECT_EQ(enter(c.keys), c.result) << c.keys;
    EXPECT_EQ(linebuffer.count(), c.lines) << c.keys;
  }
}

TEST_F(LineEditor, ShowsTheIntroductionAndTheHelpLine) {
  ASSERT_TRUE(enter("/?\n/s\n"));
  std::string out = seen();
  EXPECT_NE(out.find("\nEnter message, single / when done.\n/s to save or /q to quit without saving.\n\n  1> "),
            std::string::npos);
  EXPECT_NE(out.find("\nType / when done, /q to quit, /s to save.\n\n  1> "), std::string::npos);
}

TEST_F(LineEditor, QuittingFourLinesAsksFirst) {
  // Trace: four lines, /q asks and n goes on at prompt 5, a fifth line is typed, /q asks again, y
  // aborts, and the buffer is left empty.
  auto result = enter("1\n2\n3\n4\n/q\nn\n5\n/q\ny\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  std::string out = seen();
  EXPECT_NE(out.find("  5> /q\nOkay to quit, without saving? n\n  5> 5\n  6> /q\nOkay to quit, without saving? y\n"
                     "Entry aborted.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(linebuffer.count(), 0);
}

TEST_F(LineEditor, TheBufferHoldsBuflinesLessTwo) {
  std::string keys;
  for (int i = 1; i <= 254; ++i) keys += 'x' + std::to_string(i) + '\n';
  auto result = enter(keys + "s\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(linebuffer.count(), 254);
  std::string out = seen();
  EXPECT_NE(out.find("254> x254\nToo many lines.\n\nEdit> "), std::string::npos);
  EXPECT_EQ(out.find("255> "), std::string::npos);
}

TEST_F(LineEditor, LongLinesWrapAtTheWordWrapColumn) {
  std::string words;
  while (words.size() < 70) words += "word ";
  ASSERT_TRUE(enter(words + "wrapped\n/s\n"));
  ASSERT_EQ(linebuffer.count(), 2);
  EXPECT_EQ(linebuffer.line(1), words);
  EXPECT_EQ(linebuffer.line(2), "wrapped");
}

TEST_F(LineEditor, ListAndPrintTakeRangesInEveryForm) {
  struct {
    const char* command;
    const char* shown;
  } cases[] = {
      {"L 9 3", "\n  9: line 9\n  8: line 8\n  7: line 7\n  6: line 6\n  5: line 5\n  4: line 4\n  3: line 3\n"},
      {"L3 4", "\n  3: line 3\n  4: line 4\n"},
      {"l 2", "\n  2: line 2\n"},
      {"L 9 30", "\n  9: line 9\n 10: line 10\n"},  // lowered to the count
      {"L -4,5", "\n  4: line 4\n  5: line 5\n"},   // the sign is dropped
      {"P 2 1", "\nline 2\nline 1\n"},
  };
  // at_menu refills the ten lines for each case; the match needs the echoed command, the listing,
  // a blank line and the next menu prompt in that order. The cases cover a descending range, a
  // missing space, a single line, an upper bound past the end, and a minus sign.
  for (const auto& c : cases) {
    std::string out = at_menu(std::string(c.command) + "\n");
    EXPECT_NE(out.find(std::string(c.command) + "\n" + c.shown + "\nEdit> "), std::string::npos) << c.command << out;
  }
  // L with no range lists every line, with the numbers right-aligned to three columns.
  std::string all = at_menu("L\n");
  EXPECT_NE(all.find("\n  1: line 1\n"), std::string::npos);
  EXPECT_NE(all.find("\n 10: line 10\n\n"), std::string::npos);
}

TEST_F(LineEditor, DeleteEditAndInsert) {
  struct {
    const char* keys;
    const char* buffer;  // lines 1..5 afterwards
    const char* shown;
  } cases[] = {
      {"D5 9\n", "line 1\nline 2\nline 3\nline 4\nline 10\n", ""},
      {"D 9\n", "line 1\nline 2\nline 3\nline 4\nline 5\n", ""},
      {"D 3 2\n", "line 1\nline 2\nline 4\nline 5\nline 6\n", ""},  // second raised to the first
      {"D\n2\n", "line 1\nline 3\nline 4\nline 5\nline 6\n", "Delete (1-10)? 2\n"},
      {"D 11\n", "line 1\nline 2\nline 3\nline 4\nline 5\n", "Line out of range 1-10\n"},
      {"D 2 12\n", "line 1\nline 2\nline 3\nline 4\nline 5\n", "Line out of range 1-10\n"},
      {"E 2\nsecond\n", "line 1\nsecond\nline 3\nline 4\nline 5\n", "\n  2: line 2\n  2: second\n"},
      {"E 2\n\n", "line 1\nline 2\nline 3\nline 4\nline 5\n", ""},  // empty: unchanged
      {"I2\nnew a\nnew b\n/\n", "line 1\nnew a\nnew b\nline 2\nline 3\n", "  2: new a\n  3: new b\n"},
  };
  for (const auto& c : cases) {
    std::string out = at_menu(c.keys);
    // Every case leaves at least five lines, so resize here only cuts the buffer and never pads
    // it.
    linebuffer.lines.resize(5);
    EXPECT_EQ(buffer_text(), c.buffer) << c.keys;
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.keys << out;
  }
}

TEST_F(LineEditor, EmptyBufferAtTheMenu) {
  type("D\nE\nI\nfirst\n/s\n");
  bool result = false;
  ASSERT_TRUE(run([&] { result = enter_message(false, true); }));
  EXPECT_TRUE(result);
  std::string out = seen();
  EXPECT_NE(out.find("[...0 Lines...]"), std::string::npos);
  EXPECT_NE(out.find("Nothing to Delete\n"), std::string::npos);
  EXPECT_NE(out.find("Nothing to Edit\n"), std::string::npos);
  EXPECT_NE(out.find("  1> first\n"), std::string::npos);  // I on an empty buffer enters lines
  EXPECT_EQ(buffer_text(), "first\n");
}

TEST_F(LineEditor, SaveQuitAndAnonymous) {
  struct {
    const char* keys;
    bool result;
    bool anonymous;
  } cases[] = {
      {"S A\n", true, true},    {"s anonymous\n", true, true},
      {"S\n", true, false},     {"Save\n", true, false},  // the word itself is no argument
      {"Q\ny\n", false, false}, {"Q\nquit\n", false, false},
  };
  for (const auto& c : cases) {
    ten_lines();
    // The flag is set to the opposite of the expected value first, so a passing case shows that
    // the save itself set or cleared it.
    anonymousflag = !c.anonymous;
    auto r = enter(c.keys, false, true);
    ASSERT_TRUE(r.has_value()) << c.keys;
    EXPECT_EQ(*r, c.result) << c.keys;
    if (c.result) {
      EXPECT_EQ(anonymousflag, c.anonymous) << c.keys;
    }
  }
  ten_lines();
  // Trace: Q then n stays at the menu, C then y clears all ten lines, S finds nothing to save, and
  // Q on the empty buffer quits without asking.
  auto r = enter("Q\nn\nC\ny\nS\nQ\n", false, true);  // cleared: nothing to save, quitting asks nothing
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_NE(seen().find("Okay to quit? n\n\nEdit> C\nOk to clear? y\n\nEdit> S\nBlank message.\n\nEdit> Q\n"),
            std::string::npos);
}

TEST_F(LineEditor, OtherMenuKeys) {
  // R ends in the profile editor, which saves the account.
  uint8_t header[pwrec_size];
  // R ends in the profile editor, which saves the account, so it needs a password file holding a
  // header and an index file of one zeroed node.
  encode_pw_header(header, false);
  write_file(root + "/admin/password", std::string(reinterpret_cast<char*>(header), pwrec_size));
  write_file(root + "/admin/index", std::string(pwnode_size, '\0'));
  conf.paths.password = root + "/admin/password";
  conf.paths.index = root + "/admin/index";
  write_file(root + "/menus/edit", "The edit menu\n");
  // Both "?" and "help" show the menus/edit file, so the file's text has to appear twice. One of
  // the other keys draws the "Type ? for menu" hint. R shows the level and comment that the
  // fixture gave the account.
  std::string out = at_menu("\n;\n?\nhelp\nZ\nR\n\n");
  size_t first = out.find("The edit menu");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("The edit menu", first + 1), std::string::npos);  // "?" and "HELP"
  EXPECT_NE(out.find("Type ? for menu\n"), std::string::npos);
  EXPECT_NE(out.find("\nLevel Scribe: Writes a lot\n\nchange Editor "), std::string::npos);
}

TEST_F(LineEditor, ReadsAFileOfTheHomeDirectory) {
  write_file(home() + "/draft", "first\nsecond\nthird\n");
  // Y replaces the ten lines with the file's three lines, and a name with a space is refused with
  // "Single files only."
  std::string out = at_menu("Y draft\nY two words\n");
  EXPECT_NE(out.find("[..3 lines read..]\n"), std::string::npos);
  EXPECT_NE(out.find("Single files only.\n"), std::string::npos);
  EXPECT_EQ(buffer_text(), "first\nsecond\nthird\n");
}

TEST_F(LineEditor, UploadWithoutATransferIsUnsuccessful) {
  // With no receive_file hook, nothing is received; the upload is reported unsuccessful and no
  // _upload file is left.
  std::string out = at_menu("U\ny\n");
  EXPECT_NE(out.find("Upload text via Z protocol? y\n\n\n< unsuccessful >\n"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home() + "/_upload"));
}

// What the transfer "receives": the text of the next upload.
std::string upload_text;
// Stands in for the transfer: writes upload_text to the path the editor names and fails only if
// the file cannot be opened.
bool receive(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(upload_text.data(), 1, upload_text.size(), f);
  fclose(f);
  return true;
}

TEST_F(LineEditor, UploadedTextIsCheckedAndSaved) {
  editor_seam.receive_file = receive;
  // Tab, byte 1, a carriage return and a form feed all pass the check. The text splits into three
  // lines at its line feeds and is kept byte for byte in home/_upload, which finish_message_text
  // then removes.
  upload_text = "Plain line\n\tTab first\x01 then control\r\nform\ffeed\n";
  ten_lines();
  auto r = enter("U\ny\nS\n", false, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_NE(seen().find("\n[..3 line(s) received..]\n\nList, Edit, Save, Retry, or Quit ? S\n"), std::string::npos);
  EXPECT_TRUE(linebuffer.in_file);
  EXPECT_EQ(read_file(linebuffer.work_file), upload_text);
  EXPECT_EQ(linebuffer.work_file, home() + "/_upload");
  finish_message_text();
  EXPECT_FALSE(std::filesystem::exists(home() + "/_upload"));
}

TEST_F(LineEditor, AnIllegalCharacterBlocksSavingButNotEditing) {
  editor_seam.receive_file = receive;
  // The s suffix makes a std::string that keeps the embedded NUL; a plain char literal would end
  // at it.
  upload_text = "good\nbad \x1b[1m here\nnul\0x\n\xe9t\xe9\n"s;
  // With an alterable header configured, the upload menu also offers Headers, as the expected
  // prompt shows.
  conf.alter = {"Subject"};
  ten_lines();
  // Each illegal byte is reported with its line. S is refused, E moves the text into the buffer
  // (in_file false), and the final S saves from there with the bytes intact, removing _upload.
  auto r = enter("U\ny\nS\nE\nL\nS\n", false, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  std::string out = seen();
  EXPECT_NE(out.find("Illegal character \x1b (Hex 1B) at line 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal character   (Hex 00) at line 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal character \xe9 (Hex E9) at line 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("List, Edit, Save, Headers, Retry, or Quit ? S\nCan't.. Illegal character, remember?\n"),
            std::string::npos);
  EXPECT_FALSE(linebuffer.in_file);  // edited in the buffer, saved from there
  EXPECT_EQ(buffer_text(), "good\nbad \x1b[1m here\nnul\0x\n\xe9t\xe9\n"s);
  EXPECT_FALSE(std::filesystem::exists(home() + "/_upload"));
}

TEST_F(LineEditor, AnUploadCanBeRetriedOrDropped) {
  editor_seam.receive_file = receive;
  upload_text = "";
  ten_lines();
  // An empty upload counts zero lines and fails. U then n leaves the editor at a prompt with no
  // keys left, hence nullopt.
  auto r = enter("U\ny\nU\nn\n", false, true);  // an empty upload
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(seen().find("\n[..0 line(s) received..]\n\n< unsuccessful >\n"), std::string::npos);
  upload_text = "text\n";
  // A fresh buffer, so no work file or flag from the abandoned session carries into the retry.
  linebuffer = line_buffer{};
  // R retries the transfer, which now receives one line; Q then q quits, and the upload's work
  // file is removed.
  r = enter("U\ny\nR\ny\nQ\nq\n", false, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_FALSE(std::filesystem::exists(home() + "/_upload"));
}

TEST_F(LineEditor, ExternalEditorWritesTheWorkFile) {
  // The script first copies what it was given into $1.seen, so a later step can check what the
  // editor received, then appends one line.
  external_editor("cat \"$1\" > \"$1.seen\" 2>/dev/null; echo 'from the editor' >> \"$1\"\n");
  // With an external editor the keys answer the file menu. L lists the work file home/_edit, which
  // holds only the appended line because the buffer started empty.
  auto r = enter("L\nX\nS");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  std::string out = seen();
  EXPECT_EQ(out.find("Enter message"), std::string::npos);  // no line-editor introduction
  EXPECT_NE(out.find("\nList, Edit, Save, or Quit ? L\nfrom the editor\n"), std::string::npos) << out;
  EXPECT_TRUE(linebuffer.in_file);
  EXPECT_EQ(linebuffer.work_file, home() + "/_edit");
  EXPECT_EQ(read_file(linebuffer.work_file), "from the editor\n");
  finish_message_text();

  // Prefilled text reaches the editor; E runs it again; Q drops the text.
  linebuffer.clear();
  linebuffer.add("> quoted");
  // Trace: the editor gets "> quoted" and appends a line; E runs it again, so .seen holds both
  // lines; Q then drops the text and removes _edit.
  r = enter("E\nQ", true, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_EQ(read_file(home() + "/_edit.seen"), "> quoted\nfrom the editor\n");
  EXPECT_FALSE(std::filesystem::exists(home() + "/_edit"));
}

TEST_F(LineEditor, AnEditorThatFailsOrLeavesNothingAborts) {
  // The three scripts exit with status 1, leave an empty file, and delete the file. Each must
  // abort, empty the buffer, clear in_file and remove _edit.
  for (const char* script : {"echo text > \"$1\"; exit 1\n", ": > \"$1\"\n", "rm -f \"$1\"\n"}) {
    external_editor(script);
    linebuffer.add("old");
    auto r = enter("", true, true);
    ASSERT_TRUE(r.has_value()) << script;
    EXPECT_FALSE(*r) << script;
    EXPECT_NE(seen().find("Entry aborted.\n"), std::string::npos) << script;
    EXPECT_EQ(linebuffer.count(), 0);
    EXPECT_FALSE(linebuffer.in_file);
    EXPECT_FALSE(std::filesystem::exists(home() + "/_edit")) << script;
  }
}

TEST_F(LineEditor, WhichEditorTheCallerUses) {
  external_editor("true\n");
  // "LINE" and a name that is not in "_editors" both give "", which stands for the line editor; on
  // a local-only line pw_console_editor is used instead of pw_editor.
  EXPECT_EQ(caller_editor(), "fake");
  strcpy(call.cur_user->pw_editor, "LINE");
  EXPECT_EQ(caller_editor(), "");
  strcpy(call.cur_user->pw_editor, "gone");  // not in "_editors": the line editor
  EXPECT_EQ(caller_editor(), "");
  strcpy(call.cur_user->pw_editor, "fake");
  caller_line.local_only = true;  // on the console the console editor counts
  EXPECT_EQ(caller_editor(), "");
  strcpy(call.cur_user->pw_console_editor, "fake");
  EXPECT_EQ(caller_editor(), "fake");
}

TEST_F(LineEditor, EditsATextFileWhole) {
  std::string plan = home() + "/plan";
  write_file(plan, "old one\nold two\n");
  chmod(plan.c_str(), 0640);
  // D1 deletes the first line, A starts appending after the rest, and /s ends the entry, which
  // writes the file back.
  type("D1\nA\nnew line\n/s\n");
  bool written = false;
  ASSERT_TRUE(run([&] { written = edit_text_file(plan, true); }));
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(plan), "old two\nnew line\n");
  struct stat st {};
  ASSERT_EQ(stat(plan.c_str(), &st), 0);
  // The rewritten file keeps its 0640 mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Quitting leaves the file as it was; a missing file is offered for
  // creation, and no means no file.
  type("Q\n");
  ASSERT_TRUE(run([&] { written = edit_text_file(plan, true); }));
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(plan), "old two\nnew line\n");
  std::string journal = home() + "/journal";
  type("n\n");
  ASSERT_TRUE(run([&] { written = edit_text_file(journal, true); }));
  EXPECT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_NE(seen().find("\nCreate journal? n\n"), std::string::npos);
  type("y\nA\nfirst entry\n/s\n");
  ASSERT_TRUE(run([&] { written = edit_text_file(journal, true); }));
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(journal), "first entry\n");
}

TEST_F(LineEditor, AnExternalEditorEditsTheFileItself) {
  external_editor("echo added >> \"$1\"\n");
  std::string plan = home() + "/plan";
  bool written = false;
  // No keys are typed, so the external editor runs on the file path directly; the missing file is
  // created by the script's append.
  ASSERT_TRUE(run([&] { written = edit_text_file(plan, true); }));
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(plan), "added\n");
}

TEST_F(LineEditor, WorkFilesOfTwoCallsNeverMeet) {
  std::string dir = home();
  write_file(dir + "/_edit", "left over from a call that died\n");
  // A file left from an earlier call does not block the name: it is claimed again, and the claimed
  // name has no file behind it.
  std::string first = claim_work_file(dir, "_edit");
  EXPECT_EQ(first, dir + "/_edit");
  EXPECT_FALSE(std::filesystem::exists(first));  // taken over and emptied away
  // The second claim of the same base name in this process moves on to ".2"; a different base name
  // is counted separately.
  std::string second = claim_work_file(dir, "_edit");
  EXPECT_EQ(second, dir + "/_edit.2");
  EXPECT_EQ(claim_work_file(dir, "_upload"), dir + "/_upload");

  // Another process sees both names taken.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  // The child claims _edit while .1 and .2 are held here, so it gets ".3" and writes that path
  // into the pipe; its exit status is 1 only if the write fails.
  if (pid == 0) {
    std::string got = claim_work_file(dir, "_edit");
    ssize_t n = write(pipe_fds[1], got.data(), got.size());
    _exit(n < 0);
  }
  // The parent closes its write end, so read sees end of file once the child exits.
  close(pipe_fds[1]);
  char buf[512] = {};
  ssize_t n = read(pipe_fds[0], buf, sizeof buf - 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // n can be -1 on a failed read, so the length is clamped to 0 before the string is built.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), dir + "/_edit.3");

  write_file(first, "text\n");
  // Releasing removes the work file and frees the name, so the next claim gets the plain name
  // back; the last three releases leave no claimed names behind.
  release_work_file(first);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(claim_work_file(dir, "_edit"), first);  // free again
  release_work_file(first);
  release_work_file(second);
  release_work_file(dir + "/_upload");
}

}  // namespace
