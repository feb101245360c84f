/*
 * Each terminal test gets a fresh temporary system directory, a known settings block and cleared
 * terminal, screen and input state, and then starts as a fake remote call; TearDown undoes all of
 * it. local_call moves the call to the console: a pipe stands in for the keyboard and an in-memory
 * screen for the display. press feeds the pipe's write end, and end_keyboard closes that end so
 * the console sees end of input. keys_ holds the two pipe ends, and -1 marks an end that is not
 * open.
 */
#include "term_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"

void term_test::SetUp() {
  alarm(20);  // a test waiting for a key nobody presses fails instead of hanging
  char tmpl[] = "/tmp/kobble-term-XXXXXX";
  // mkdtemp fills in the X's of tmpl in place; root_ takes a copy, so the local buffer may go out
  // of scope.
  root_ = mkdtemp(tmpl);
  // These subdirectories are the ones the tests write texts, menus, help, words, logs and cookie
  // files into.
  for (const char* d : {"admin", "system", "text", "menus", "help", "info", "words"})
    mkdir((root_ + "/" + d).c_str(), 0755);
  conf = settings{};
  conf.kobble = root_;
  conf.node = "testbox";
  conf.pathwidth = 8;
  conf.wordwrap = 72;
  conf.timeout = 450;
  conf.input_mask = 255;
  conf.cookie_ok = 10;
  conf.clock = 12;
  conf.bar = "%! %c %A (%W) <%a> %@ %# %?";
  // Called only after kobble and the other fields are set, so whatever it derives sees the
  // temporary root.
  derive_paths();
  reset_for_new_call();
  system_data = system_data_t{};
  terminal = terminal_state{};
  local_screen = local_screen_state{};
  input_line = typed_line{};
  expand_argument.clear();
  set_notice_sink(notice_to_caller);
  // Every test starts as a call on the fake line; local tests switch with local_call.
  remote_call();
}

void term_test::TearDown() {
  alarm(0);
  // The fake line is hung up before the pipe ends are closed and the directory is removed.
  hang_up_fake_line();
  for (int& fd : keys_)
    if (fd >= 0) close(fd);
  clear_fake_time();
  std::filesystem::remove_all(root_);
}

void term_test::remote_call() {
  call_on_fake_line(fake_caller::live, screen_.file());
  caller_line.line_speed = 2400;
}

void term_test::local_call() {
  comm_driver = no_driver;
  caller_line.local_only = true;
  caller_line.ignore_carrier = true;
  // The pipe is created once per test, so a second local_call reuses the same keyboard.
  if (keys_[0] < 0) {
    ASSERT_EQ(pipe(keys_), 0);
  }
  console_attach(keys_[0], screen_.file(), false, false);
}

void term_test::type(const std::string& keys) { caller.type(keys); }

void term_test::press(const std::string& keys) {
  // Fails the test if there is no open keyboard, either before local_call or after end_keyboard; a
  // short write fails it too.
  ASSERT_GE(keys_[1], 0);
  ASSERT_EQ(write(keys_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void term_test::press_key(int code) {
  // F1 .. F10 and the other extended keys arrive as the escape sequences
  // of a terminal; the tests only need one.
  if (code == 0x3B00) press("\x1bOP");
}

void term_test::end_keyboard() {
  if (keys_[1] >= 0) close(keys_[1]);
  // Marking the end closed keeps TearDown from closing it a second time.
  keys_[1] = -1;
}

std::string term_test::screen() { return screen_.text(); }

void term_test::write_file(const std::string& relative, const std::string& content) {
  std::filesystem::path path = root_ + "/" + relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

pwrec& term_test::log_in(const char* name) {
  call.cur_user = std::make_unique<pwrec>();
  // A name longer than the field is cut to one byte less than the field.
  strncpy(call.cur_user->pw_name, name, sizeof call.cur_user->pw_name - 1);
  return *call.cur_user;
}
