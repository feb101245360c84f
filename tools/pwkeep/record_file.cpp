// pwkeep's plumbing: operator dialogue, raw records of the password file,
// the work copy of crunch and purge, and the events log line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/settings.h"
#include "platform/program_exit.h"
#include "tools/pwkeep/pwkeep.h"

void show_banner() { printf("\nKobble 1.65 account maintenance\n\n"); }

// Reads one character at a time up to the newline or end of input, so a prompt answered by end of
// input gives an empty string, which callers take as no answer.
std::string ask(const char* prompt) {
  fputs(prompt, stdout);
  fflush(stdout);
  std::string line;
  int c;
  while ((c = getchar()) != EOF && c != '\n') line += static_cast<char>(c);
  // A line ending in CR LF loses the CR too, so "y\r\n" comes back as "y".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Only the first character counts: "yes", "Y" and "yup" are all yes, and an empty answer is no.
bool is_yes(const std::string& answer) { return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'); }

// Flushes stdout before end_program, so the message is written before the program ends.
void fail(int code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
  end_program(code);
}

void show_system_error(const std::string& what) { printf("%s: %s\n", what.c_str(), strerror(errno)); }

void fail_system(int code, const std::string& what) {
  show_system_error(what);
  fflush(stdout);
  end_program(code);
}

// strnlen stops at max_length, so a name field with no NUL gives at most max_length characters and
// never reads past them.
std::string record_name(const uint8_t* bytes, size_t max_length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, max_length));
}

record_file::~record_file() {
  if (fd_ >= 0) close(fd_);
}

// When fstat fails, size_ stays 0, so records() is 0; the descriptor is closed by the destructor.
bool record_file::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY);
  if (fd_ < 0) return false;
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  size_ = st.st_size;
  return true;
}

// Record n starts at n * pwrec_size, so with 1024-byte records record 3 starts at byte 3072. The
// loop retries after EINTR and after short reads, so a count below length means only that the file
// ended; a record past the end gives 0.
long record_file::read(int n, uint8_t* out, size_t length) const {
  off_t at = static_cast<off_t>(n) * pwrec_size;
  size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd_, out + done, length - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

void record_file::warn_partial_tail() const {
  // A 5000-byte file holds 4 whole records, and the remaining 904 bytes are reported.
  long long extra = size_ % pwrec_size;
  if (extra) printf("pwkeep: the password file ends in a partial record (%lld bytes), which is ignored\n", extra);
}

work_copy::~work_copy() {
  if (f_) fclose(f_);
}

void work_copy::create(const std::string& path) {
  path_ = path;
  f_ = fopen(path.c_str(), "wb");
  if (!f_) fail_system(1, path);
}

// After a short write the partial work copy is closed and removed before the exit, so no
// half-written ".NEW" is left behind.
void work_copy::append(const uint8_t* bytes) {
  if (fwrite(bytes, 1, pwrec_size, f_) == static_cast<size_t>(pwrec_size)) return;
  fclose(f_);
  f_ = nullptr;
  remove(path_.c_str());
  fail(4, "pwkeep: Disk full\n");
}

void work_copy::finish() {
  // fsync puts the data on disk before replace_password_file renames the copy. fclose is written
  // first in the test, so the stream is closed even when the flush failed.
  bool ok = fflush(f_) == 0 && fsync(fileno(f_)) == 0;
  ok = fclose(f_) == 0 && ok;
  f_ = nullptr;
  if (ok) return;
  remove(path_.c_str());
  fail(4, "pwkeep: Disk full\n");
}

void copy_record(const record_file& pw, int n, work_copy& out) {
  uint8_t bytes[pwrec_size];
  long got = pw.read(n, bytes);
  if (got != pwrec_size) {
    // Leaving the record out would lose an account when the work copy
    // replaces the password file: stop while the original is intact.
    if (got < 0) show_system_error("save");
    fail(3, "pwkeep: error reading record %d\n", n);
  }
  out.append(bytes);
}

// Steps, in order: drop the old ".OLD", move the password file to ".OLD", then move ".NEW" into
// its place. If the last rename fails, the original is moved back, and ".NEW" is left for the
// operator.
void replace_password_file() {
  const std::string& password = conf.paths.password;
  std::string backup = password + ".OLD";
  std::string fresh = password + ".NEW";
  // ENOENT only means there was no ".OLD" yet; other failures are shown, and the rename below
  // decides whether to go on.
  if (remove(backup.c_str()) != 0 && errno != ENOENT) show_system_error(backup);
  if (rename(password.c_str(), backup.c_str()) != 0) {
    show_system_error(password);
    fail(1, "pwkeep: the password file was not replaced; the new one is %s\n", fresh.c_str());
  }
  if (rename(fresh.c_str(), password.c_str()) != 0) {
    show_system_error(fresh);
    if (rename(backup.c_str(), password.c_str()) != 0) show_system_error(backup);
    fail(1, "pwkeep: the password file was not replaced; the new one is %s\n", fresh.c_str());
  }
}

pwrec decode_record(const uint8_t* bytes) {
  pwrec rec;
  decode_pwrec(bytes, rec);
  return rec;
}

// findpw gives 0 when nothing was found; this becomes pw_key_not_found, and negative codes pass
// through unchanged.
int lookup_code(int findpw_result) { return findpw_result == 0 ? pw_key_not_found : findpw_result; }

// The line is built in 512 bytes, so snprintf cuts longer text short. A log that cannot be opened
// is only reported, and the command still succeeds.
void log_pwkeep_event(const std::string& text) {
  std::string path = conf.paths.admin + "/events";
  char line[512];
  snprintf(line, sizeof line, "%s %-10s | %s\n", format_time(0, -1).c_str(), "< pwkeep >", text.c_str());
  FILE* f = fopen(path.c_str(), "a");
  if (!f) {
    show_system_error(path);
    return;
  }
  fputs(line, f);
  if (fclose(f) != 0) show_system_error(path);
}
