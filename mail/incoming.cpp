// The incoming-mail program: read the whole letter into the spool first (a
// full disk then fails before any mailbox is touched), check every
// recipient, deliver, and answer with the code the transport acts on.
#include "mail/incoming.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "core/settings.h"
#include "mail/address.h"
#include "mail/delivery.h"
#include "mail/mailbox.h"

namespace {

// How long a held mailbox is waited for before the transport is asked to
// try again later.
constexpr int incoming_hold_seconds = 20;

// An option word of rmail (-f sender, -i, ...): not a recipient.
bool is_option(const std::string& w) { return !w.empty() && w[0] == '-'; }

std::string spool_letter(FILE* in) {
  std::string dir = conf.spool.empty() ? conf.kobble : conf.spool;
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
    bool unknown = expand_destinations(addr_silent, r) == 0 || address_errors > 0;
    bool relay = std::find(addresslist.begin(), addresslist.end(), r) != addresslist.end() && is_remote_address(r);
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
  if (const char* wait = getenv("KOBBLE_RMAIL_WAIT")) mail_hold_seconds = atoi(wait);
  outgoing_letter letter{msgsource{true, path, 0, 0}, true};
  int code = ex_ok;
  for (const auto& r : recipients) {
    expand_destinations(addr_silent, r);
    for (const auto& e : addresslist) {
      int result = deliver_entry(e, letter, false);
      if (result == delivered) {
        log_line("mail", "Incoming for " + r.substr(0, 40) + ": " + e.substr(0, 40));
      } else {
        fprintf(stderr, "rmail: %s: delivery %s\n", e.c_str(), result == delivery_retry ? "deferred" : "failed");
        if (code == ex_ok || result == delivery_retry) code = result == delivery_retry ? ex_tempfail : ex_unavailable;
      }
    }
  }
  unlink(path.c_str());
  return code;
}
