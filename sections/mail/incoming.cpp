// The incoming-mail program: read the whole letter into the spool first (a
// full disk then fails before any mailbox is touched), check every
// recipient, deliver, and answer with the code the transport acts on.
//
// A letter for several destinations can be served in part: the first
// mailbox takes it, the second is held by a reader. The transport then
// hears 75 and runs us again later with the same letter and the same
// recipients, and would give the first a second copy. So the destinations
// served are written down, one a line, in a record under the spool's
// ".served" directory, named by the SHA-256 of the letter and its
// recipients: what UUCP and sendmail hand us again on a retry is the very
// same letter (a Message-ID may be missing or repeated, the digest is
// neither). A leading "From " line is left out of the digest, as a
// transport may date it anew for each run; the recipients are in it, so
// that one letter that a transport split over two runs for different
// recipients keeps two records. A retry skips what is written there.
// The record goes when no retry can follow: every destination was served,
// or what failed failed for good (69, which the transport bounces). One
// left behind by a retry that never came is swept after a week, longer
// than a transport keeps trying. A destination is written down after its
// delivery, so a crash between the two gives a second copy, never a lost
// one.
#include "sections/mail/incoming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "platform/whole_file.h"
#include "sections/mail/address.h"
#include "sections/mail/delivery.h"
#include "sections/mail/mailbox.h"

// A test program shortens it (tests/support/kobble_test_main.cpp).
int incoming_hold_seconds = 20;

namespace {

// How long the record of a letter served in part waits for its retry.
constexpr int64_t served_keep_seconds = 7 * 24 * 3600;

std::string spool_dir() { return conf.spool.empty() ? conf.kobble : conf.spool; }

std::string served_dir() { return spool_dir() + "/.served"; }

// The record of the destinations this letter for these recipients was
// delivered to. Empty when the letter cannot be read back.
std::string served_path(const std::string& letter, std::vector<std::string> recipients) {
  std::string bytes;
  if (!read_whole_file(letter, bytes)) return "";
  if (bytes.rfind("From ", 0) == 0) bytes.erase(0, std::min(bytes.size(), bytes.find('\n') + 1));
  for (auto& r : recipients) r = to_lower(r);
  std::sort(recipients.begin(), recipients.end());
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  for (const auto& r : recipients) bytes += '\0' + r;
  static const char hex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : sha256(bytes)) {
    name += hex[c >> 4];
    name += hex[c & 15];
  }
  return served_dir() + "/" + name;
}

std::vector<std::string> served_list(const std::string& path) {
  std::vector<std::string> served;
  std::string text;
  read_whole_file(path, text);
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) served.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return served;
}

// Adds a destination to the record; a record that cannot be written (or a
// destination that would not be one line) only costs a second copy on a
// retry.
void note_served(const std::string& path, const std::string& destination) {
  if (path.empty() || destination.find_first_of("\r\n") != std::string::npos) return;
  std::error_code ignored;
  std::filesystem::create_directories(served_dir(), ignored);
  FILE* f = fopen(path.c_str(), "a");
  bool ok = f && fprintf(f, "%s\n", destination.c_str()) > 0 && fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (f) ok = fclose(f) == 0 && ok;
  if (!ok) log_line("mail", "Incoming: cannot note delivery to " + destination.substr(0, 40));
}

// Records of letters whose retry never came.
void sweep_served() {
  std::error_code ec;
  int64_t now = platform_time();
  for (const auto& entry : std::filesystem::directory_iterator(served_dir(), ec)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > served_keep_seconds)
      unlink(entry.path().c_str());
  }
}

// An option word of rmail (-f sender, -i, ...): not a recipient.
bool is_option(const std::string& w) { return !w.empty() && w[0] == '-'; }

std::string spool_letter(FILE* in) {
  std::string dir = spool_dir();
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::string path = dir + "/.incoming-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    unlink(path.c_str());
    return "";
  }
  char buf[8192];
  size_t n;
  bool ok = true;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  ok = ok && !ferror(in) && fflush(out) == 0 && fsync(fd) == 0;
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace

int incoming_mail(const std::vector<std::string>& words, FILE* in) {
  std::vector<std::string> recipients;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "-f" || words[i] == "-r") {
      ++i;  // the sender, given by some transports
      continue;
    }
    if (!is_option(words[i])) recipients.push_back(words[i]);
  }
  if (recipients.empty()) {
    fprintf(stderr, "rmail: no recipients\n");
    return ex_usage;
  }
  // Check every recipient first. A recipient on another system is not
  // ours to pass on (the board is no open relay); an alias or a user's
  // forward file that sends mail elsewhere is the sysop's or the user's
  // choice and is followed.
  for (const auto& r : recipients) {
    expansion x = expand_destinations(addr_silent, r);
    bool unknown = x.destinations.empty() || x.errors > 0;
    // A remote address written in the recipient itself (alone, in <...>,
    // or in a list of several) is a relay; one an alias expands to is not.
    bool relay = std::any_of(x.destinations.begin(), x.destinations.end(), [&](const std::string& e) {
      return is_remote_address(e) && strcasestr(r.c_str(), e.c_str()) != nullptr;
    });
    if (unknown || relay) {
      fprintf(stderr, "rmail: %s: %s\n", r.c_str(), relay ? "not a user of this system" : "no such user");
      log_line("mail", "Incoming for unknown user: " + r.substr(0, 80));
      return ex_nouser;
    }
  }
  std::string path = spool_letter(in);
  if (path.empty()) {
    fprintf(stderr, "rmail: cannot spool the letter: %s\n", strerror(errno));
    return ex_tempfail;
  }
  mail_hold_seconds = incoming_hold_seconds;
  outgoing_letter letter;
  letter.text.body = msgsource{true, path, 0, 0};
  letter.raw = true;
  sweep_served();
  std::string record = served_path(path, recipients);
  // Served on an earlier run of this letter, or now: a destination that
  // several recipients lead to gets the letter once.
  std::vector<std::string> done = served_list(record);
  int code = ex_ok;
  for (const auto& r : recipients) {
    for (const auto& e : expand_destinations(addr_silent, r).destinations) {
      if (std::any_of(done.begin(), done.end(), [&](const std::string& d) { return same_nocase(d, e); }))
        continue;  // served already, now or on an earlier run
      done.push_back(e);
      int result = deliver_entry(e, letter);
      if (result == delivered) {
        note_served(record, e);
        log_line("mail", "Incoming for " + r.substr(0, 40) + ": " + e.substr(0, 40));
      } else {
        fprintf(stderr, "rmail: %s: delivery %s\n", e.c_str(), result == delivery_retry ? "deferred" : "failed");
        if (code == ex_ok || result == delivery_retry) code = result == delivery_retry ? ex_tempfail : ex_unavailable;
      }
    }
  }
  // No retry follows anything but 75: the record has done its work.
  if (code != ex_tempfail && !record.empty()) unlink(record.c_str());
  unlink(path.c_str());
  return code;
}
