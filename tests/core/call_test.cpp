// The system data file shared by all nodes, and the end of a call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/call.h"
#include "app/interpreter.h"
#include "base/log.h"
#include "base/settings.h"
#include "core_fixture.h"
#include "editor/headers.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "sections/news/post.h"
#include "sections/news/reader.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

// Each test gets a fresh temp_system whose data file holds caller number 100, message counter 7
// and last caller "someone (Some One)"; SetUp loads it with multitask set to dos and file sharing
// on, and TearDown turns sharing back off.
class Call : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    sys.load("multitask: dos\n");
    set_file_sharing(true);
    read_system_data();
    call = call_state{};
  }
  void TearDown() override {
    set_file_sharing(false);
    call = call_state{};
  }
  temp_system sys;
};

TEST_F(Call, DataFileIsReadAtStartUp) {
  EXPECT_EQ(system_data.caller_number, 100);
  EXPECT_EQ(system_data.message_counter, 7);
  EXPECT_EQ(system_data.last_caller, "someone (Some One)");
}

// Taking a number leaves the number taken in system_data and writes the next one: caller 100
// leaves 101 in the file, and counter 7 leaves 8.
TEST_F(Call, UpdateTakesNumbersAndRecordsTheLastCaller) {
  update_data_file(take_caller_number);
  EXPECT_EQ(system_data.caller_number, 100);
  update_data_file(take_message_number);
  EXPECT_EQ(system_data.message_counter, 7);
  call.cur_user = std::make_unique<pwrec>();
  snprintf(call.cur_user->pw_name, 12, "fred");
  snprintf(call.cur_user->pw_identity, 24, "Fred Flint");
  update_data_file(record_last_caller);
  // A shorter last caller leaves nothing of the longer one behind.
  EXPECT_EQ(sys.read("system/data"), "101\n8\nfred (Fred Flint)\n");
  read_system_data();
  EXPECT_EQ(system_data.last_caller, "fred (Fred Flint)");
}

// A last caller with a control character (a bell here) stops the whole update, so even the caller
// number is not written.
TEST_F(Call, UpdateIsSkippedWithoutTheFileOrWithABadLastCaller) {
  system_data.last_caller = "bad\x07name";
  update_data_file(take_caller_number);
  EXPECT_EQ(sys.read("system/data"), "100\n7\nsomeone (Some One)\n");
  system_data.last_caller = "";
  unlink(conf.paths.data.c_str());
  update_data_file(take_caller_number);
  struct stat st {};
  EXPECT_NE(stat(conf.paths.data.c_str(), &st), 0) << "nothing is created";
}

TEST_F(Call, NumbersBeyondThirtyTwoBits) {
  // The counters wrap as 32-bit numbers; digits beyond that are damage,
  // fatal at start-up and left alone by an update.
  sys.write("system/data", "2147483647\n2147483647\nsomeone (Some One)\n");
  read_system_data();
  // Both counters start at 2147483647; each is taken and wraps to -2147483648 in the file.
  update_data_file(take_caller_number | take_message_number);
  EXPECT_EQ(system_data.caller_number, 2147483647);
  EXPECT_EQ(sys.read("system/data"), "-2147483648\n-2147483648\nsomeone (Some One)\n");
  set_notice_sink([](const std::string&) {});
  // Each file has a counter beyond the 32-bit range, the last only one past it; reading exits with
  // 100, and the update leaves the file byte for byte.
  for (const char* data : {"9223372036854775807\n1\nx\n", "1\n-9223372036854775808\nx\n", "2147483648\n1\nx\n"}) {
    sys.write("system/data", data);
    EXPECT_EQ(exit_code_of([] { read_system_data(); }), 100) << data;
    update_data_file(take_caller_number);
    EXPECT_EQ(sys.read("system/data"), data) << "left as it is";
  }
  set_notice_sink(nullptr);
}

TEST_F(Call, MissingDataFileAtStartUpIsFatal) {
  // The sink is a captureless lambda, so it keeps the notice in an environment variable that the
  // test reads once the exit has been caught.
  set_notice_sink([](const std::string& t) { setenv("KOBBLE_TEST_NOTICE", t.c_str(), 1); });
  unlink(conf.paths.data.c_str());
  EXPECT_EQ(exit_code_of([] { read_system_data(); }), 100);
  EXPECT_EQ(std::string(getenv("KOBBLE_TEST_NOTICE")), "kobble -- error reading " + conf.paths.data + " file\n");
  // A directory in its place cannot be read either: no caller numbers
  // counted up from nothing.
  setenv("KOBBLE_TEST_NOTICE", "", 1);
  ASSERT_EQ(mkdir(conf.paths.data.c_str(), 0755), 0);
  EXPECT_EQ(exit_code_of([] { read_system_data(); }), 100);
  EXPECT_EQ(std::string(getenv("KOBBLE_TEST_NOTICE")), "kobble -- error reading " + conf.paths.data + " file\n");
  set_notice_sink(nullptr);
}

// Several processes taking caller numbers at once never take the same one.
TEST_F(Call, RacingNodesTakeDistinctCallerNumbers) {
  constexpr int nodes = 6, calls_each = 40;
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  // Six forked children each take 40 numbers and write each one as a short line to a single pipe;
  // writes this small are not interleaved, so every line arrives whole.
  for (int n = 0; n < nodes; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipes[0]);
      for (int i = 0; i < calls_each; ++i) {
        update_data_file(take_caller_number);
        std::string taken = std::to_string(system_data.caller_number) + "\n";
        if (write(pipes[1], taken.data(), taken.size()) < 0) _exit(2);
      }
      // _exit skips atexit handlers and static destructors, so the child does not run exit work
      // that belongs to the parent test process.
      _exit(0);
    }
  }
  // The parent must close its own write end, or the read loop below never sees end of file.
  close(pipes[1]);
  std::string all;
  char buf[4096];
  ssize_t got;
  while ((got = read(pipes[0], buf, sizeof buf)) > 0) all.append(buf, got);
  close(pipes[0]);
  for (int n = 0; n < nodes; ++n) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(all);
  std::set<long> taken;
  long number;
  int count = 0;
  while (in >> number) {
    taken.insert(number);
    ++count;
  }
  EXPECT_EQ(count, nodes * calls_each);
  // 240 distinct numbers starting at 100 must end at 339, which leaves 340 as the next number in
  // the file.
  EXPECT_EQ(taken.size(), static_cast<size_t>(nodes * calls_each)) << "a number was taken twice";
  EXPECT_EQ(*taken.begin(), 100);
  EXPECT_EQ(*taken.rbegin(), 100 + nodes * calls_each - 1);
  EXPECT_EQ(sys.read("system/data").substr(0, 4), std::to_string(100 + nodes * calls_each) + "\n");
}

TEST_F(Call, LineNameAndHomeDirectory) {
  caller_line = line_flags{};
  EXPECT_EQ(line_name(), "con");
  caller_line.local_only = false;
  conf.device = 3;
  EXPECT_EQ(line_name(), "com3");
  caller_line = line_flags{};
  // The home directory keeps only the first eight characters of the name: "verylongname" becomes
  // "verylong".
  EXPECT_EQ(home_dir("verylongname"), conf.user + "/verylong");
}

TEST_F(Call, QueuedPostingChangesTheExitCode) {
  sys.load("queued: 10\n");
  // The exit code is 0 until mark_queued records a queued posting; after that it is the 10 set by
  // "queued".
  EXPECT_EQ(exit_code_of([] { finish_call(call_end{"BYE"}); }), 0);
  mark_queued();
  EXPECT_EQ(exit_code_of([] { finish_call(call_end{"BYE"}); }), 10);
}

TEST_F(Call, ModemDebugSaysWhenTheLineIsDropped) {
  sys.load("debug: modem\n");
  testing::internal::CaptureStdout();
  // With modem debugging on, ending the call prints the hang-up line on standard output.
  EXPECT_EQ(exit_code_of([] { finish_call(call_end{"BYE"}); }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*MODEM: dropped dead\n");
}

// A call that read news (a search made, a match found), posted (the sent
// flag, anonymously, with the headers of the article answered remembered
// and text in the line buffer), changed the prompt and the terminal's
// input modes and left a line typed; reset_for_new_call leaves nothing of
// it for the next caller.
TEST(NewCall, ResetForNewCallLeavesAFreshCallState) {
  // This test runs without the Call fixture and sets call, news, editor and terminal globals
  // directly.
  call.cur_user = std::make_unique<pwrec>();
  call.cmd_count = 12;
  call.posts = 2;
  call.sysop_mode = true;
  call.page_flag = true;
  call.protocol = 'Z';
  search_text = "KOBBLE";
  search_match = 4;
  sentflag = 1;
  anonymousflag = true;
  remembered.subject = "Re: layers";
  remembered.message_id = "<1@testbox>";
  linebuffer.lines = {"a line", "another"};
  linebuffer.in_file = true;
  set_prompt("%B> ");
  terminal.case_mode = 2;
  terminal.echo_override = -1;
  terminal.word_wrap = true;
  terminal.carry_over = "word";
  parse_words("read comp.os");
  displaymode = 1;
  current_article_file = "/tmp/article";

  // Every value set above must come back cleared, including a protocol of 'X' rather than zero and
  // an input line whose last_word is -1.
  reset_for_new_call();

  EXPECT_EQ(call.cur_user, nullptr);
  EXPECT_EQ(call.cmd_count, 0);
  EXPECT_EQ(call.posts, 0);
  EXPECT_FALSE(call.sysop_mode);
  EXPECT_FALSE(call.page_flag);
  EXPECT_EQ(call.protocol, 'X');
  EXPECT_EQ(search_text, "");
  EXPECT_EQ(search_match, 0);
  EXPECT_EQ(sentflag, 0);
  EXPECT_FALSE(anonymousflag);
  EXPECT_EQ(remembered.subject, "");
  EXPECT_EQ(remembered.message_id, "");
  EXPECT_EQ(linebuffer.count(), 0);
  EXPECT_FALSE(linebuffer.in_file);
  EXPECT_EQ(current_prompt(), "");
  EXPECT_EQ(terminal.case_mode, 0);
  EXPECT_EQ(terminal.echo_override, 0);
  EXPECT_FALSE(terminal.word_wrap);
  EXPECT_EQ(terminal.carry_over, "");
  EXPECT_EQ(input_line.text, "");
  EXPECT_EQ(input_line.last_word, -1);
  EXPECT_EQ(displaymode, 0);
  EXPECT_EQ(current_article_file, "");
}

}  // namespace
