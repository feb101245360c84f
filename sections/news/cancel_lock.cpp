/*
 * Derives each article's cancel lock and key from one per-system secret file: both public
 * functions go through key_text, which reads the secret (making it on first use) and takes the
 * HMAC of the Message-ID. The lock is the hash of that key text, so a later cancel's key hashes to
 * the posted lock.
 */
#include "sections/news/cancel_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/settings.h"
#include "platform/sha256.h"

namespace {

std::string secret_path() { return conf.kobble + "/system/cancel.secret"; }

std::string read_secret(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string s;
  std::getline(in, s);
  // A line shorter than 32 characters counts as no secret, so an empty or cut-short file leads to
  // making one.
  return s.size() >= 32 ? s : "";
}

// Made whole under a temporary name and linked into place, which fails
// when another node was first: then its secret is the one.
std::string make_secret(const std::string& path) {
  unsigned char random[32];
  int rfd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (rfd < 0) return "";
  ssize_t got = read(rfd, random, sizeof random);
  close(rfd);
  if (got != static_cast<ssize_t>(sizeof random)) return "";
  std::string secret = base64(std::string(reinterpret_cast<char*>(random), sizeof random));
  // The process id keeps nodes writing at once from sharing a temporary file.
  std::string temp = path + "." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  std::string line = secret + "\n";
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  written = close(fd) == 0 && written;
  // link fails when the path exists, so the first node to link wins; the loser reads the winner's
  // secret.
  bool linked = written && link(temp.c_str(), path.c_str()) == 0;
  unlink(temp.c_str());
  if (linked) return secret;
  return read_secret(path);
}

std::string secret() {
  std::string path = secret_path();
  std::string s = read_secret(path);
  if (s.empty()) s = make_secret(path);
  if (s.empty()) report_error("cancel lock", path.c_str());
  return s;
}

std::string key_text(const std::string& message_id) {
  std::string s = secret();
  if (s.empty()) return "";
  return base64(hmac_sha256(s, message_id));
}

}  // namespace

std::string cancel_lock(const std::string& message_id) {
  std::string key = key_text(message_id);
  // The lock is base64 of the SHA-256 of the key text.
  return key.empty() ? "" : "sha256:" + base64(sha256(key));
}

std::string cancel_key(const std::string& message_id) {
  std::string key = key_text(message_id);
  return key.empty() ? "" : "sha256:" + key;
}
