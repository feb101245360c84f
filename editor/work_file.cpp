// Claiming work files so that two calls of one account never share one.
//
// The claim is an open-file-description lock (F_OFD_SETLK) on the whole
// work file, held through a descriptor kept open until the file is
// released. Such a lock conflicts with every other open of the file, in
// this process or another, and it goes away by itself when the program
// ends, so a work file left by a call that died is free again.
#include "editor/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/log.h"

namespace {

constexpr int most_candidates = 100;

struct claim {
  std::string path;
  int fd;
};
std::vector<claim> claims;

bool lock_whole(int fd) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Does the name still lead to the file that fd has open?
bool names_open_file(int fd, const std::string& path) {
  struct stat a{}, b{};
  if (fstat(fd, &a) != 0 || lstat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class outcome { claimed, held, failed };

// Open and lock one candidate name. A symbolic link or anything that is
// not a plain file is never written through.
outcome try_claim(const std::string& path, int* fd_out) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return outcome::failed;
    if (!lock_whole(fd)) {
      close(fd);
      return outcome::held;
    }
    // The holder may have deleted the file between our open and our
    // lock; then the lock is on a file nobody will see. Start again.
    if (!names_open_file(fd, path)) {
      close(fd);
      continue;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
      close(fd);
      return outcome::failed;
    }
    *fd_out = fd;
    return outcome::claimed;
  }
  return outcome::held;
}

void make_directory(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0777);
}

}  // namespace

std::string claim_work_file(const std::string& dir, const std::string& name) {
  make_directory(dir);
  std::string base = dir + "/" + name;
  for (int n = 1; n <= most_candidates; ++n) {
    std::string path = n == 1 ? base : base + "." + std::to_string(n);
    int fd = -1;
    switch (try_claim(path, &fd)) {
      case outcome::claimed:
        claims.push_back({path, fd});
        return path;
      case outcome::held:
        continue;
      case outcome::failed:
        report_error("work file", path.c_str());
        return "";
    }
  }
  errno = EBUSY;
  report_error("work file", base.c_str());
  return "";
}

void renew_work_file_claim(const std::string& path) {
  for (auto& c : claims) {
    if (c.path != path || names_open_file(c.fd, path)) continue;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;  // gone: the caller treats a missing file as an abort
    if (!lock_whole(fd)) {
      close(fd);
      return;
    }
    close(c.fd);
    c.fd = fd;
    return;
  }
}

void release_work_file(const std::string& path) {
  if (path.empty()) return;
  unlink(path.c_str());
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    if (it->path != path) continue;
    close(it->fd);
    claims.erase(it);
    return;
  }
}
