#include "line/door_notice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

void door_notice_logged_in() {
  const char* text = getenv("KOBBLE_DOOR_NOTICE");
  if (!text) return;
  // Only what the door set: a small descriptor number that is open on a
  // pipe. Anything else is left alone rather than written to.
  char* end = nullptr;
  errno = 0;
  long fd = strtol(text, &end, 10);
  bool valid = errno == 0 && end != text && *end == 0 && fd >= 3 && fd < 1024;
  unsetenv("KOBBLE_DOOR_NOTICE");  // the programs the call starts never see it
  struct stat st {};
  if (!valid || fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const char byte = 'L';
  ssize_t ignored = write(static_cast<int>(fd), &byte, 1);
  (void)ignored;
  close(static_cast<int>(fd));
}
