// Delivery of one letter to one destination: a local mailbox, a mailbox by
// path, a file, a program or the network. It talks to nobody: the result
// says what happened, and the caller's letters (sections/mail/send.cpp) or
// the incoming-mail program tell it on.
//
// Network letters go into the outbox, one file per letter, named after the
// first eight characters of the host and numbered per host; each is handed
// once to the "mail" hook of "_system" and stays in the outbox. Several
// nodes queue letters at once, so a number is taken by creating its file
// exclusively; a number another node took first is stepped over.
#include "sections/mail/delivery.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/text_file.h"
#include "editor/work_file.h"
#include "programs/extern.h"
#include "sections/mail/address.h"
#include "sections/mail/mailbox.h"

namespace {

// Copy a raw letter into an open file. In a mailbox the separator that
// follows a letter must begin a line and nothing in the letter may look
// like one, so that the letters can be found again from the data file
// alone (ltrpack -i): a line beginning with the byte 1 (or with it as its
// second byte) has that byte as "?", and a letter whose last line has no
// line end gets one.
bool copy_raw(const msgsource& s, FILE* out, bool for_mailbox) {
  file_ptr in(fopen(s.path.c_str(), "rb"));
  if (!in || fseek(in.get(), s.start, SEEK_SET) != 0) return false;
  long left = s.length > 0 ? s.length : LONG_MAX;
  int column = 0;
  int c;
  while (left-- > 0 && (c = getc(in.get())) != EOF) {
    if (for_mailbox && c == 1 && column < 2) c = '?';
    if (putc(c, out) == EOF) return false;
    column = c == '\n' ? 0 : column + 1;
  }
  if (for_mailbox && column > 0 && putc('\n', out) == EOF) return false;
  return !ferror(in.get());
}

bool write_raw_file(const msgsource& s, const std::string& path, const char* mode) {
  file_ptr out = open_text_for_writing(path, mode, true, nullptr);
  if (!out) return false;
  bool ok = copy_raw(s, out.get(), false);
  ok = fflush(out.get()) == 0 && ok;
  return fclose(out.release()) == 0 && ok;
}

// Where a work file of this delivery lives: the caller's home, or (for the
// incoming-mail program, which has no caller) the spool directory.
std::string claim_delivery_work_file(const char* name) {
  std::string dir = caller_home();
  if (dir.empty()) dir = conf.spool.empty() ? conf.kobble : conf.spool;
  return claim_work_file(dir, name);
}

// The letter as the program or the outbox gets it; one for the network
// (from_line) starts with a "From " line when composed here.
bool write_letter(const outgoing_letter& l, const std::string& path, message_kind kind, bool from_line = false) {
  if (l.raw) return write_raw_file(l.text.body, path, kind == kind_append ? "ab" : "wb");
  return write_message(l.text, path, kind, from_line) == 0;
}

int to_mailbox(const std::string& owner, const std::string& path, const outgoing_letter& l) {
  mbox m;
  mbox_open(m, owner, path);
  if (l.raw)
    return append_letter(m, [&](FILE* d) { return copy_raw(l.text.body, d, true); }) == 0 ? delivered : delivery_retry;
  return post_mail(m, l.text) == 0 ? delivered : delivery_retry;
}

int to_program(const std::string& entry, const outgoing_letter& l) {
  std::string work = claim_delivery_work_file("_mailbox");
  if (work.empty()) return delivery_retry;
  if (!write_letter(l, work, kind_other)) {
    release_work_file(work);
    return delivery_retry;
  }
  int result = run_system_hook("command", entry.size() > 2 ? entry.substr(2) : "", work.c_str());
  release_work_file(work);
  return result < 0 ? delivery_failed : delivered;
}

}  // namespace

msgsource message_body(const msgsource& s) {
  msgsource body = s;
  if (!s.in_file) return body;
  file_ptr f(fopen(s.path.c_str(), "rb"));
  if (!f || fseek(f.get(), s.start, SEEK_SET) != 0) return body;
  std::string line;
  long used = 0;
  int c;
  while ((c = getc(f.get())) != EOF) {
    ++used;
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (line.empty() || line == "\r") break;
    line.clear();
  }
  body.start = s.start + static_cast<int32_t>(used);
  if (s.length > 0) body.length = std::max<int32_t>(s.length - static_cast<int32_t>(used), 0);
  if (s.length > 0 && body.length == 0) body.length = -1;  // nothing left to copy
  return body;
}

namespace {

int to_network(const std::string& a, const outgoing_letter& l, const char** route) {
  const char* label = "UUCP";
  std::string host = outbox_host(a, &label);
  outgoing_letter netmail = l;
  if (!l.raw) fill_default_headers(netmail.text.headers, &conf.netmail);
  std::string file = claim_outbox_file(host);
  if (file.empty()) return delivery_retry;
  bool written = write_letter(netmail, file, kind_other, true);
  if (!written) {
    unlink(file.c_str());
    return delivery_retry;
  }
  // The address went through expansion: it is one token without blanks,
  // but it is still text from outside.
  run_system_hook("mail", a, file.c_str(), false, true);
  if (route) *route = label;
  log_line("mail", "To: " + a);
  mark_queued();
  return delivered;
}

long number_after_dot(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 1 || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0 ||
      name[prefix.size()] != '.')
    return 0;
  // A number the queue could never follow (a stray file) counts as none.
  long n = atol(name.c_str() + name.rfind('.') + 1);
  return n > 0 && n < INT_MAX - 1 ? n : 0;
}

}  // namespace

std::string outbox_host(const std::string& address, const char** label) {
  std::string host;
  if (size_t at = address.find('@'); at != std::string::npos) {
    host = address.substr(at + 1);
    *label = "Internet";
  } else if (size_t pc = address.find('%'); pc != std::string::npos) {
    host = address.substr(pc + 1);
    *label = "Internet %-Route";
  } else {
    host = address;
    *label = "UUCP";
  }
  host = host.substr(0, host.find(' '));
  host = host.substr(0, host.find_first_of(".!%"));
  for (char& c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 'A' || u > 127) && !(c >= '0' && c <= '9') && c != '-') c = '_';
  }
  return host.empty() ? "mail" : host;
}

std::string claim_outbox_file(const std::string& host) {
  std::error_code ignored;
  std::filesystem::create_directories(conf.outbox, ignored);
  std::string prefix = host.substr(0, 8);
  long highest = 0;
  if (DIR* d = opendir(conf.outbox.c_str())) {
    while (dirent* e = readdir(d)) highest = std::max(highest, number_after_dot(e->d_name, prefix));
    closedir(d);
  }
  for (long n = highest + 1; n > 0 && n < INT_MAX; ++n) {
    std::string path = conf.outbox + "/" + prefix + "." + std::to_string(n);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) {
      report_error("outbox", path.c_str());
      return "";
    }
  }
  return "";
}

bool is_forum_entry(const std::string& e) {
  return e.size() >= 6 && e[0] == '|' && strncasecmp(e.c_str() + 2, "POST", 4) == 0;
}

int deliver_entry(const std::string& e, const outgoing_letter& l, const char** route) {
  if (e.empty() || is_forum_entry(e)) return delivery_failed;
  if (e[0] == '>') {
    size_t blank = e.find_last_of(' ');
    std::string file = blank == std::string::npos ? e.substr(1) : e.substr(blank + 1);
    return write_letter(l, file, kind_append) ? delivered : delivery_retry;
  }
  if (e[0] == '=') return to_mailbox("", e.size() > 2 ? e.substr(2) : "", l);
  if (e[0] == '|') return to_program(e, l);
  if (is_remote_address(e)) return to_network(e, l, route);
  return to_mailbox(e, "mailbox", l);
}
