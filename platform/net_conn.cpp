// TCP and TLS client connections with a time limit on every wait.
//
// The socket is non-blocking from the start; every wait is a poll with
// the connection's limit, so a server that accepts and then says nothing,
// or stops in the middle of a line, costs at most that long per wait.
#include "platform/net_conn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef KOBBLE_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#else
// Built without OpenSSL: no TLS object ever exists, and starting TLS says why.
struct ssl_st {};
struct ssl_ctx_st {};
namespace {
int SSL_read(ssl_st*, void*, int) { return -1; }
int SSL_write(ssl_st*, const void*, int) { return -1; }
int SSL_get_error(const ssl_st*, int) { return 1; }
void SSL_shutdown(ssl_st*) {}
void SSL_free(ssl_st*) {}
void SSL_CTX_free(ssl_ctx_st*) {}
unsigned long ERR_peek_error() { return 0; }
void ERR_clear_error() {}
constexpr int SSL_ERROR_ZERO_RETURN = 6, SSL_ERROR_WANT_READ = 2, SSL_ERROR_WANT_WRITE = 3, SSL_ERROR_SYSCALL = 5;
}  // namespace
#endif

namespace {

// Waits until fd can be read (or written); false on timeout.
bool wait_for(int fd, bool for_write, int timeout_ms) {
  pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

#ifdef KOBBLE_TLS
std::string ssl_error_text() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "the secure connection failed";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return text;
}
#endif

// A server that writes an answer's status line and its lines in separate
// small writes waits for the acknowledgement of the first (Nagle); an
// acknowledgement held back for a delayed one costs each such answer
// 40 ms. The kernel turns quick acknowledgements off again by itself, so
// this is asked before every read.
void quick_ack(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// One read of whatever is there, into c.buf: >0 bytes, 0 end, -1 timeout,
// -2 error.
int fill(net_conn& c) {
  char chunk[16384];
  for (;;) {
    if (c.ssl) {
      quick_ack(c.fd);
      int n = SSL_read(c.ssl, chunk, sizeof chunk);
      if (n > 0) {
        c.buf.append(chunk, static_cast<size_t>(n));
        return n;
      }
      int why = SSL_get_error(c.ssl, n);
      if (why == SSL_ERROR_ZERO_RETURN) return 0;
      if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
        if (!wait_for(c.fd, why == SSL_ERROR_WANT_WRITE, c.timeout_ms)) return -1;
        continue;
      }
      // A peer that closes without a TLS goodbye has still ended.
      if (why == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
      ERR_clear_error();
      return -2;
    }
    quick_ack(c.fd);
    ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c.buf.append(chunk, static_cast<size_t>(n));
      return static_cast<int>(n);
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -2;
    if (!wait_for(c.fd, false, c.timeout_ms)) return -1;
  }
}

}  // namespace

net_conn::~net_conn() { net_close(*this); }

bool net_is_open(const net_conn& c) { return c.fd >= 0; }

void net_close(net_conn& c) {
  if (c.ssl) {
    SSL_shutdown(c.ssl);  // best effort: the peer may be gone
    SSL_free(c.ssl);
    c.ssl = nullptr;
  }
  if (c.ctx) {
    SSL_CTX_free(c.ctx);
    c.ctx = nullptr;
  }
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.buf.clear();
  c.start = 0;
}

std::string net_connect(net_conn& c, const std::string& host, int port, int timeout_s) {
  net_close(c);
  c.host = host;
  c.timeout_ms = timeout_s > 0 ? timeout_s * 1000 : 30000;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0)
    return "cannot find the host " + host + " (" + gai_strerror(r) + ")";
  std::string why = "cannot connect to " + host;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      if (wait_for(fd, true, c.timeout_ms)) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (r == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      c.fd = fd;
      c.loopback = is_loopback(a->ai_addr);
      freeaddrinfo(found);
      return "";
    }
    why = "cannot connect to " + host + ":" + service + " (" + strerror(errno) + ")";
    close(fd);
  }
  freeaddrinfo(found);
  return why;
}

std::string net_start_tls(net_conn& c, const std::string& ca_file) {
  if (c.fd < 0) return "not connected";
#ifndef KOBBLE_TLS
  (void)ca_file;
  return "this kobble was built without TLS (OpenSSL)";
#else
  c.ctx = SSL_CTX_new(TLS_client_method());
  if (!c.ctx) return ssl_error_text();
  SSL_CTX_set_min_proto_version(c.ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(c.ctx, SSL_VERIFY_PEER, nullptr);
  bool trusted = ca_file.empty() ? SSL_CTX_set_default_verify_paths(c.ctx) == 1
                                 : SSL_CTX_load_verify_locations(c.ctx, ca_file.c_str(), nullptr) == 1;
  if (!trusted) return "cannot read the trusted certificates" + (ca_file.empty() ? "" : " in " + ca_file);
  c.ssl = SSL_new(c.ctx);
  if (!c.ssl) return ssl_error_text();
  SSL_set_fd(c.ssl, c.fd);
  // The name the caller's configuration gave, checked against the
  // certificate, and sent for servers with several names.
  X509_VERIFY_PARAM* param = SSL_get0_param(c.ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  in6_addr ip6;
  in_addr ip4;
  bool literal = inet_pton(AF_INET, c.host.c_str(), &ip4) == 1 || inet_pton(AF_INET6, c.host.c_str(), &ip6) == 1;
  if (literal) {
    X509_VERIFY_PARAM_set1_ip_asc(param, c.host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, c.host.c_str(), 0);
    SSL_set_tlsext_host_name(c.ssl, c.host.c_str());
  }
  for (;;) {
    int r = SSL_connect(c.ssl);
    if (r == 1) break;
    int why = SSL_get_error(c.ssl, r);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(c.fd, why == SSL_ERROR_WANT_WRITE, c.timeout_ms)) return "the secure connection timed out";
      continue;
    }
    long verify = SSL_get_verify_result(c.ssl);
    if (verify != X509_V_OK)
      return std::string("the server's certificate is not trusted (") + X509_verify_cert_error_string(verify) + ")";
    return ssl_error_text();
  }
  return "";
#endif
}

net_read net_read_line(net_conn& c, std::string& line, size_t max) {
  line.clear();
  bool cut = false;
  size_t seen = 0;
  for (;;) {
    size_t nl = c.buf.find('\n', c.start);
    size_t end = nl == std::string::npos ? c.buf.size() : nl;
    size_t room = max - line.size();
    size_t take = std::min(end - c.start, room);
    line.append(c.buf, c.start, take);
    if (end - c.start > take) cut = true;
    if (nl != std::string::npos) {
      c.start = nl + 1;
      if (c.start == c.buf.size()) c.buf.clear(), c.start = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return cut ? net_read::long_line : net_read::line;
    }
    seen += end - c.start;
    c.buf.clear();
    c.start = 0;
    if (seen > 16 * max) return net_read::endless;
    if (c.fd < 0) return net_read::error;
    int got = fill(c);
    if (got == 0) return net_read::eof;
    if (got == -1) return net_read::timeout;
    if (got < 0) return net_read::error;
  }
}

bool net_write(net_conn& c, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    if (c.fd < 0) return false;
    if (c.ssl) {
      int n = SSL_write(c.ssl, data.data() + done, static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      int why = SSL_get_error(c.ssl, n);
      if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) return ERR_clear_error(), false;
      if (!wait_for(c.fd, why == SSL_ERROR_WANT_WRITE, c.timeout_ms)) return false;
      continue;
    }
    ssize_t n = send(c.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(c.fd, true, c.timeout_ms)) return false;
      continue;
    }
    return false;
  }
  return true;
}
