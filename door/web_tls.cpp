/*
 * Checks a certificate and private key pair with OpenSSL and copies both, readable by the owner
 * only, into the state directory. install_web_credentials reads the two PEM files, parses them
 * from memory, confirms the key matches the certificate, and only then writes the copies through
 * write_private. out is set only after both writes succeed, so on any failure the caller keeps the
 * paths it had.
 */
#include "door/web_tls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// 1 << 20 is 1,048,576 bytes, which also keeps the sizes passed to BIO_new_mem_buf well inside an
// int.
constexpr size_t max_pem = 1 << 20;

bool read_file(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  if (out.size() > max_pem) {
    error = path + ": too large for a PEM file";
    return false;
  }
  return true;
}

// Reports the earliest queued OpenSSL error and clears the rest, so a later failure is not
// described by a stale entry.
std::string ssl_error() {
  char buf[256] = "no detail";
  unsigned long e = ERR_get_error();
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// Written beside the old copy and renamed over it, so that a call starting
// meanwhile reads either the old file or the new one whole.
bool write_private(const std::string& path, const std::string& data, std::string& error) {
  std::string tmp = path + ".new";
  // O_TRUNC overwrites a .new file left by an earlier failed attempt; mode 0600 because the key is
  // written this way.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = tmp + ": cannot write";
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // A short write loops for the rest; an error or a zero write stops, and the size check below
    // then fails.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fsync before rename, so the data is on disk before the name points at it.
  bool ok = done == data.size() && fsync(fd) == 0;
  // close runs even when the write already failed, so the descriptor is never left open.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace

bool install_web_credentials(const std::string& cert_file, const std::string& key_file, const std::string& state_dir,
                             web_credentials& out, std::string& error) {
  std::string cert_pem, key_pem;
  if (!read_file(cert_file, cert_pem, error) || !read_file(key_file, key_pem, error)) return false;
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())),
                                                    BIO_free);
  // Only the first certificate in the file is read here.
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                   X509_free);
  if (!cert) {
    error = cert_file + ": not a PEM certificate (" + ssl_error() + ")";
    return false;
  }
  // A key with a pass phrase would need the phrase here: refused, not asked for.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(
          key_bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr),
      EVP_PKEY_free);
  if (!key) {
    error = key_file + ": not an unencrypted PEM private key (" + ssl_error() + ")";
    return false;
  }
  // ERR_clear_error drops the queued detail, because this message names the mismatch itself.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    error = key_file + ": the key does not belong to the certificate in " + cert_file;
    return false;
  }
  web_credentials copy{state_dir + "/web-cert.pem", state_dir + "/web-key.pem"};
  // Both copies are checked first and written only now; out stays untouched unless both writes
  // succeed.
  if (!write_private(copy.key, key_pem, error) || !write_private(copy.cert, cert_pem, error)) return false;
  out = copy;
  return true;
}
