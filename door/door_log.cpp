/*
 * Formats a message, replaces its control bytes with "?", adds a local time stamp and appends the
 * line to the log file, which is opened and closed for each line. With no path, or when the open
 * fails, the line goes to standard error. A message is cut at 511 bytes.
 */
#include "door/door_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {
std::string log_path;
}

void door_log_open(const std::string& path) { log_path = path; }

void door_log(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) *p = '?';

  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%d-%b-%y %H:%M:%S", &tm);
  char line[600];
  int n = snprintf(line, sizeof line, "%s %s\n", stamp, text);
  if (n < 0) return;
  // snprintf reports the untruncated length; clamp n to the bytes actually in line.
  if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
  int fd = log_path.empty() ? -1 : open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    fputs(line, stderr);  // the journal keeps it when the admin directory does not
    return;
  }
  ssize_t ignored = write(fd, line, static_cast<size_t>(n));
  (void)ignored;
  close(fd);
}
