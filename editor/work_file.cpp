// Claiming work files so that two calls of one account never share one.
//
// Every candidate name of a home directory ("_edit", "_edit.2", ...) stands
// for one byte of the directory's lock file; a call owns the name while it
// holds an open-file-description lock (F_OFD_SETLK) on that byte. Such a
// lock conflicts with every other open of the file, in this process or
// another, and goes away by itself when the program ends, so a name left
// by a call that died is free again. The lock is not on the work file
// itself because the programs that write work files (editors, transfer
// protocols) may delete and create them as they please.
#include "editor/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/call_state.h"
#include "base/log.h"
#include "platform/file_share.h"

namespace {

constexpr int most_candidates = 100;

struct claim {
  std::string path;
  int fd;
};
// The work-file names this process has claimed, held until it ends so
// that no other node takes the same name.
std::vector<claim> claims;

// The byte that stands for candidate n of a name. Two names that meet on
// one byte only make each other look taken, which costs a candidate.
off_t byte_of(const std::string& name, int n) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return static_cast<off_t>(h % 65536) * most_candidates + n;
}

bool lock_byte(int fd, off_t at) { return try_lock_range(fd, F_WRLCK, at, 1); }

}  // namespace

std::string claim_work_file(const std::string& dir, const std::string& name) {
  std::error_code ignored;  // a directory that cannot be made fails the open below
  std::filesystem::create_directories(dir, ignored);
  std::string lock_path = dir + "/" + work_lock_name;
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    report_error("work file", lock_path.c_str());
    return "";
  }
  std::string base = dir + "/" + name;
  for (int n = 1; n <= most_candidates; ++n) {
    if (!lock_byte(fd, byte_of(name, n))) continue;
    std::string path = n == 1 ? base : base + "." + std::to_string(n);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      report_error("work file", path.c_str());
      close(fd);
      return "";
    }
    claims.push_back({path, fd});
    return path;
  }
  close(fd);
  errno = EBUSY;
  report_error("work file", base.c_str());
  return "";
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
