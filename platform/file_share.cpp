#include "platform/file_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void lock_file(FILE* f) {
  if (!sharing || !f) return;
  fflush(f);
  int fd = fileno(f);
  short type = lock_type_for(fd);
  for (int tries = 0;;) {
    if (try_lock(fd, type)) return;
    int err = errno;
    ++tries;
    if (tries >= 41) {
      notice("Temporary system malfunction %d..\n", dos_error_number(err));
      end_program_fail();
    }
    if (tries > 20) {
      notice("File locked, retrying..\n");
      pause_hundredths(100);
    } else {
      yield_slice();
    }
  }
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
