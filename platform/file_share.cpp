#include "platform/file_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

bool sharing = false;
void notice_unlock_failure() { notice("\nunlock: Error %d, huh?\n", dos_error_number(errno)); }
unlock_failure_hook on_unlock_failure = notice_unlock_failure;

bool try_lock(int fd, short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 4;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// A file opened for reading only can take only a read lock.
short lock_type_for(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

// The quiet wait before "File locked, retrying.." is first shown.
constexpr int quiet_wait = 20;

}  // namespace

void set_file_sharing(bool on) { sharing = on; }
bool file_sharing() { return sharing; }

file_ptr open_file(const std::string& path, const char* mode) {
  file_ptr f(fopen(path.c_str(), mode));
  struct stat st{};
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    f.reset();
    errno = EISDIR;
  }
  return f;
}

file_ptr open_shared(const std::string& path, const char* mode) {
  return file_ptr(fopen(path.c_str(), mode));
}

namespace {

// Wait in the kernel for the lock, at most `hundredths`: the waiter gets
// it the moment its holder lets go. A timer signal ends the wait; it
// repeats, so that a signal that arrives just before the wait begins only
// delays the end of the wait a little instead of losing it.
bool wait_for_lock(int fd, short type, int hundredths) {
  struct sigaction wake{}, old_action{};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
  int signo = SIGRTMIN + 5;
  if (sigaction(signo, &wake, &old_action) != 0) return false;
  sigset_t unblock, old_mask;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  sigprocmask(SIG_UNBLOCK, &unblock, &old_mask);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = signo;
  timer_t timer;
  bool armed = timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
  if (armed) {
    itimerspec its{};
    its.it_value.tv_nsec = 20 * 1000 * 1000;
    its.it_interval.tv_nsec = 20 * 1000 * 1000;
    timer_settime(timer, 0, &its, nullptr);
  }
  int64_t until = platform_hundredths() + hundredths;
  bool taken = false;
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 4;
  while (!taken) {
    if (armed && fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      taken = true;
      break;
    }
    int err = errno;
    if (armed && err != EINTR) break;
    if (!armed) yield_slice();  // no timer to end a wait with: try and sleep as before
    if (try_lock(fd, type)) {
      taken = true;
      break;
    }
    if (platform_hundredths() >= until) break;
  }
  if (armed) timer_delete(timer);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(signo, &old_action, nullptr);
  return taken;
}

}  // namespace

void lock_file(FILE* f) {
  if (!sharing || !f) return;
  fflush(f);
  int fd = fileno(f);
  short type = lock_type_for(fd);
  if (try_lock(fd, type)) return;
  // What were 20 quick tries: a short quiet wait. Then up to 20 waits of a
  // second, each announced; then the program gives up.
  if (wait_for_lock(fd, type, quiet_wait)) return;
  for (int round = 0; round < 20; ++round) {
    notice("File locked, retrying..\n");
    if (wait_for_lock(fd, type, 100)) return;
  }
  int err = try_lock(fd, type) ? 0 : errno;
  if (err == 0) return;
  notice("Temporary system malfunction %d..\n", dos_error_number(err));
  end_program_fail();
}

file_ptr open_shared_locked(const std::string& path, const char* mode) {
  for (;;) {
    file_ptr f = open_shared(path, mode);
    if (!f) return f;
    lock_file(f.get());
    struct stat held{}, named{};
    if (!sharing || (fstat(fileno(f.get()), &held) == 0 && stat(path.c_str(), &named) == 0 &&
                     held.st_ino == named.st_ino && held.st_dev == named.st_dev))
      return f;
    unlock_file(f.get());
  }
}

void unlock_file(FILE* f) {
  if (!sharing || !f) return;
  fflush(f);
  if (!try_lock(fileno(f), F_UNLCK)) {
    on_unlock_failure();
  }
}

void set_unlock_failure_hook(unlock_failure_hook hook) { on_unlock_failure = hook ? hook : notice_unlock_failure; }

void yield_slice() {
  timespec ts{0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

void pause_hundredths(int n) {
  int64_t until = platform_hundredths() + n;
  while (platform_hundredths() < until) yield_slice();
}

bool replace_file(const std::string& path, const std::string& content, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            fchmod(fd, static_cast<mode_t>(mode)) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    errno = err;
  }
  return ok;
}
