/*
 * Builds a throwaway system tree under /tmp for each test, points the global settings at it, logs
 * in an account named sam on a scripted fake line, and resets the editor's global state. TearDown
 * hangs up the line, clears the notice sink and seams, and deletes the tree. The helpers are thin
 * wrappers over the fake caller: type queues keys, run executes a function against them, and seen
 * returns what was shown. Editor state lives in globals, so SetUp resets each piece and one test's
 * buffer, headers or seams cannot reach the next.
 */
#include "line_editor_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/call.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "platform/notice.h"
#include "programs/seams.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

// Notices are appended to the fake caller's received text, so they stay inside the test instead of
// going anywhere outside it.
void quiet(const std::string& text) { caller.received += text; }
// Accepts every filename, so the shell's name check never refuses a path a test hands the editor.
bool any_name(const std::string&) { return true; }

}  // namespace

void line_editor_test::SetUp() {
  // mkdtemp rewrites the six X's in place, which is why the template is a local array and not a
  // string literal; each test gets a directory of its own.
  char tmpl[] = "/tmp/kobble-lineedit-XXXXXX";
  root = mkdtemp(tmpl);
  // users/sam is the directory home() returns for the account created below.
  for (const char* d : {"admin", "system", "menus", "text", "extern", "users/sam"})
    std::filesystem::create_directories(root + "/" + d);
  // Starting from default settings keeps values changed by an earlier test from carrying over.
  conf = settings{};
  conf.kobble = root;
  conf.user = root + "/users";
  conf.paths.admin = root + "/admin";
  conf.paths.system = root + "/system";
  conf.paths.menus = root + "/menus";
  conf.paths.text = root + "/text";
  conf.paths.extern_dir = root + "/extern";
  conf.buflines = 256;
  conf.wordwrap = 72;
  conf.input_mask = 255;
  // GCC 12 wrongly warns of overlapping copies in std::string here; silenced
  // for this statement only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  conf.quote = ">";
#pragma GCC diagnostic pop
  conf.node = "testbox";
  // The call is reset before the account is created, so the fresh pwrec below is the one the
  // editor reads for the name, the editor choices, and the level and comment that the profile
  // editor shows.
  reset_for_new_call();
  call.cur_user = std::make_unique<pwrec>();
  strcpy(call.cur_user->pw_name, "sam");
  // The line editor tests show that a pw_editor naming no "_editors" entry falls back to the line
  // editor, which is the case until external_editor sets "fake".
  strcpy(call.cur_user->pw_editor, "none");
  strcpy(call.cur_user->pw_console_editor, "none");
  strcpy(call.cur_user->pw_fake_level, "Scribe");
  strcpy(call.cur_user->pw_comment, "Writes a lot");
  call.cur_user->pw_access = 5;
  // The upload prompt names this letter ("Upload text via Z protocol?").
  call.protocol = 'Z';
  terminal = terminal_state{};
  terminal.page_length = 0;
  input_line = typed_line{};
  call_on_fake_line(fake_caller::scripted, screen_.file());
  set_notice_sink(quiet);
  shell_seam.check_filename = any_name;
  msg_term = terminal_message_io();
  load_header_flags();
  clear_headers();
  reset_message_state();
  linebuffer = line_buffer{};
  anonymousflag = false;
  // Seams go back to their defaults, so a receive_file hook set by an upload test cannot leak into
  // the next test.
  editor_seam = editor_seams{};
}

// The fake line is hung up first and the directory tree removed last, after the globals that point
// into it have been reset.
void line_editor_test::TearDown() {
  hang_up_fake_line();
  set_notice_sink(nullptr);
  editor_seam = editor_seams{};
  terminal = terminal_state{};
  reset_for_new_call();
  linebuffer = line_buffer{};
  std::filesystem::remove_all(root);
}

void line_editor_test::type(const std::string& keys) { caller.type(keys, true); }

void line_editor_test::forget_typed() { caller.typed.clear(); }

bool line_editor_test::run(const std::function<void()>& fn) { return ran_on_typed_keys(fn); }

std::string line_editor_test::seen() { return caller.seen(); }

void line_editor_test::write_file(const std::string& path, const std::string& text) const {
  // Parent directories are created first, so tests can write into paths such as extern/_editors
  // without making them.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string line_editor_test::read_file(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void line_editor_test::external_editor(const std::string& script) {
  std::string path = root + "/fake-editor";
  write_file(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
  // One "_editors" entry named fake whose command runs the script with %i, the work file, as its
  // argument.
  write_file(root + "/extern/_editors", "fake /command=\"" + path + " %i\"\n");
  strcpy(call.cur_user->pw_editor, "fake");
}

std::string line_editor_test::buffer_text() const {
  std::string out;
  // Every line, the last one included, gets a line feed, so an empty buffer gives "".
  for (const auto& l : linebuffer.lines) out += l + "\n";
  return out;
}
