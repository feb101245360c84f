// Opening and reading message text files.
#include "editor/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace {

// Open with O_NONBLOCK so that a pipe without a partner fails or returns at
// once, then make the descriptor blocking again for ordinary use.
int open_nonblocking(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool plain_file(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

file_ptr wrap(int fd, const char* mode) {
  FILE* f = fdopen(fd, mode);
  if (!f) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return file_ptr(f);
}

}  // namespace

file_ptr open_text_for_reading(const std::string& path, bool* device) {
  if (device) *device = false;
  int fd = open_nonblocking(path, O_RDONLY);
  if (fd < 0) return nullptr;
  if (!plain_file(fd)) {
    close(fd);
    if (device) *device = true;
    errno = EISDIR;
    return nullptr;
  }
  return wrap(fd, "r");
}

file_ptr open_text_for_writing(const std::string& path, const char* mode, bool refuse_devices, bool* device) {
  if (device) *device = false;
  bool plus = strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  // A device is never truncated: open it first without O_TRUNC and look.
  int fd = open_nonblocking(path, flags & ~O_TRUNC);
  if (fd < 0) return nullptr;
  // A file that is empty already is not cut: ext4 writes a file cut to
  // nothing out to disk at once when it is closed, which a new file (an
  // article being written) does not need.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (refuse_devices) {
      close(fd);
      if (device) *device = true;
      errno = EISDIR;
      return nullptr;
    }
  } else if ((flags & O_TRUNC) && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  return wrap(fd, mode);
}

void log_device_refused() { log_line("errors", "Attempt to read/write a device"); }

bool line_reader::next(std::string& out) {
  out.clear();
  starts_line = next_starts_line;
  int c = EOF;
  bool got = false;
  while (out.size() < max && (c = getc(f)) != EOF) {
    got = true;
    if (c == '\n') break;
    out.push_back(static_cast<char>(c));
  }
  if (!got) return false;
  if (c == '\n') {
    next_starts_line = true;
  } else if (out.size() >= max) {
    // A line of exactly max characters: its line feed belongs to it, not
    // to an empty line after it.
    int after = getc(f);
    if (after == '\n') {
      next_starts_line = true;
    } else {
      if (after != EOF) ungetc(after, f);
      next_starts_line = after == EOF;
    }
  } else {
    next_starts_line = true;  // the end of the file ends the line
  }
  size_t cut = out.find_first_of("\r\n");
  if (cut != std::string::npos) out.resize(cut);
  return true;
}
