// Locks between nodes: the retry schedule and its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

// Gathers every text given to the notice sink, so tests can search for and count retry messages.
// SetUp clears it for each test.
std::string notices;
// Appends with no separator; the messages carry their own newline, as in "File locked,
// retrying..\n".
void collect(const std::string& text) { notices += text; }

class FileShare : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary file holding the eleven bytes "0123456789\n". The sink is
  // installed before sharing is switched on, so any message the locking code emits lands in
  // notices.
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-lock-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/shared";
    FILE* f = fopen(path.c_str(), "w");
    fputs("0123456789\n", f);
    fclose(f);
    notices.clear();
    set_notice_sink(collect);
    set_file_sharing(true);
  }
  void TearDown() override {
    // Sharing is turned off before the sink is reset, so nothing is reported to a cleared sink.
    set_file_sharing(false);
    set_notice_sink(nullptr);
    unlink(path.c_str());
  }

  // A child process that holds the lock for the given hundredths of a second.
  pid_t hold_lock_in_child(int hundredths) {
    // The pipe makes the parent wait until the child really holds the lock. Otherwise the parent
    // could lock first and the test would measure no contention.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      file_ptr f = open_shared(path, "r+");
      lock_file(f.get());
      // _exit skips atexit handlers and stdio flushing, so the forked child does not flush the
      // copies of the parent's buffers it inherited.
      if (write(ready[1], "x", 1) != 1) _exit(2);
      pause_hundredths(hundredths);
      unlock_file(f.get());
      _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // The parent closes both ends; the child keeps its own copy of the write end.
    close(ready[1]);
    return pid;
  }

  std::string path;
};

TEST_F(FileShare, MissingFileFailsAtOnce) {
  errno = 0;
  // A missing file fails straight away with ENOENT and no retry notice. Only lock contention is
  // retried.
  EXPECT_EQ(open_shared(path + ".none", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(notices, "");
}

// With sharing off, lock_file does nothing. So b "locks" while a holds the lock, and the test does
// not block.
TEST_F(FileShare, WithoutSharingLocksDoNothing) {
  set_file_sharing(false);
  file_ptr a = open_shared(path, "r+");
  file_ptr b = open_shared(path, "r+");
  lock_file(a.get());
  lock_file(b.get());
  unlock_file(b.get());
  unlock_file(a.get());
  EXPECT_EQ(notices, "");
}

TEST_F(FileShare, TwoOpensInOneProcessExcludeEachOther) {
  file_ptr a = open_shared(path, "r+");
  file_ptr b = open_shared(path, "r+");
  lock_file(a.get());
  // Zero-initialised fields mean the probe covers bytes 0 to 3 from the start of the file.
  // F_OFD_SETLK never blocks, so a conflict shows as a failed call instead of a hang.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_len = 4;
  // Open-file-description locks conflict even between two opens in one process, which classic
  // per-process record locks would not do.
  EXPECT_NE(fcntl(fileno(b.get()), F_OFD_SETLK, &fl), 0) << "a second open must not take the held lock";
  unlock_file(a.get());
  EXPECT_EQ(fcntl(fileno(b.get()), F_OFD_SETLK, &fl), 0);
}

// Opens for reading take the lock shared: readers never wait for each
// other, and a writer waits for them all.
TEST_F(FileShare, ReadersShareTheLock) {
  file_ptr a = open_shared(path, "r");
  file_ptr b = open_shared(path, "r");
  file_ptr w = open_shared(path, "r+");
  auto start = std::chrono::steady_clock::now();
  lock_file(a.get());
  lock_file(b.get());
  // Both shared locks are taken in well under a tenth of a second.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.1);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_len = 4;
  EXPECT_NE(fcntl(fileno(w.get()), F_OFD_SETLK, &fl), 0) << "a writer waits while readers hold it";
  unlock_file(a.get());
  // Releasing one reader is not enough; the other reader still blocks the writer.
  EXPECT_NE(fcntl(fileno(w.get()), F_OFD_SETLK, &fl), 0);
  unlock_file(b.get());
  lock_file(w.get());
  unlock_file(w.get());
  EXPECT_EQ(notices, "");
}

TEST_F(FileShare, BriefHoldIsRiddenOutWithRetryMessages) {
  // The child holds the lock for 250 hundredths, i.e. 2.5 seconds.
  pid_t pid = hold_lock_in_child(250);
  file_ptr f = open_shared(path, "r+");
  auto start = std::chrono::steady_clock::now();
  lock_file(f.get());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unlock_file(f.get());
  waitpid(pid, nullptr, 0);
  // The bound is 1.5 seconds, not 2.5, leaving slack for the time between the child locking and
  // the parent starting its wait.
  EXPECT_GT(waited, 1.5);
  EXPECT_NE(notices.find("File locked, retrying..\n"), std::string::npos) << notices;
  EXPECT_EQ(notices.find("Temporary system malfunction"), std::string::npos);
}

// The lock clock tells the time spent waiting for another node's lock from
// the time this program held one; nothing counts while sharing is off.
TEST_F(FileShare, LockClockTellsWaitingFromHolding) {
  file_ptr a = open_shared(path, "r+");
  lock_clock before = lock_times();
  lock_file(a.get());
  usleep(50 * 1000);
  unlock_file(a.get());
  lock_clock held = lock_times();
  // 50 ms is 50,000,000 ns. The hold counter must grow by at least the time slept under the lock.
  // The wait counter grows by less, because the lock was free.
  EXPECT_GE(held.hold_ns - before.hold_ns, 50 * 1000 * 1000LL);
  EXPECT_LT(held.wait_ns - before.wait_ns, 50 * 1000 * 1000LL);

  // A 0.1 second hold forces this lock_file to wait, so wait_ns must grow.
  pid_t pid = hold_lock_in_child(10);
  lock_file(a.get());
  unlock_file(a.get());
  waitpid(pid, nullptr, 0);
  lock_clock waited = lock_times();
  EXPECT_GT(waited.wait_ns - held.wait_ns, 0);

  // With sharing off, neither counter changes.
  set_file_sharing(false);
  lock_file(a.get());
  unlock_file(a.get());
  lock_clock off = lock_times();
  EXPECT_EQ(off.wait_ns, waited.wait_ns);
  EXPECT_EQ(off.hold_ns, waited.hold_ns);
}

TEST_F(FileShare, LockHeldTooLongEndsTheProgram) {
  // A 30-second hold outlasts the retry schedule. lock_file gives up by throwing program_exit
  // rather than returning. The child is then killed so it does not sleep on.
  pid_t pid = hold_lock_in_child(3000);
  file_ptr f = open_shared(path, "r+");
  int code = -1;
  try {
    lock_file(f.get());
  } catch (const program_exit& e) {
    code = e.code;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(code, fail_exit_code);
  size_t retries = 0;
  // Searching from at, and then stepping at past each match, counts every occurrence once; exactly
  // 20 are expected.
  for (size_t at = 0; (at = notices.find("File locked, retrying..\n", at)) != std::string::npos; ++at) ++retries;
  EXPECT_EQ(retries, 20u);
  EXPECT_NE(notices.find("Temporary system malfunction "), std::string::npos) << notices;
}

}  // namespace
