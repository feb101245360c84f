// One client connection over TCP, plain or under TLS, with a time limit on
// every wait: connecting, the TLS handshake, each read and each write.
//
// TLS is OpenSSL's: the server's certificate must chain to the system's
// trusted certificates, or to the CA file given instead, and must name
// the host that was asked for. Lines are read with a bound on their
// length, so that a server cannot make this side hold more than one
// bounded line in memory.
#pragma once
#include <cstddef>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

struct net_conn {
  int fd = -1;
  ssl_ctx_st* ctx = nullptr;
  ssl_st* ssl = nullptr;
  std::string host;        // as asked for; the certificate must name it
  int timeout_ms = 30000;  // the limit on each wait
  bool loopback = false;   // the peer's address is 127/8 or ::1
  std::string buf;         // bytes read and not yet taken
  size_t start = 0;

  net_conn() = default;
  net_conn(const net_conn&) = delete;
  net_conn& operator=(const net_conn&) = delete;
  ~net_conn();
};

enum class net_read { line, long_line, endless, eof, timeout, error };

// Connects to host:port within timeout_s seconds. Empty on success, else
// what went wrong, in words for the caller.
std::string net_connect(net_conn& c, const std::string& host, int port, int timeout_s);
// Starts TLS on the connection (at once for a TLS port, after STARTTLS
// otherwise). ca_file empty: the system's trusted certificates.
std::string net_start_tls(net_conn& c, const std::string& ca_file);
// The next line without its CR LF. A line longer than max comes back cut to
// max bytes (the rest is read and dropped) as long_line; one that goes on
// past 16 times max without an end is given up as endless.
net_read net_read_line(net_conn& c, std::string& line, size_t max);
// Everything in data, or false (timeout or the connection broke).
bool net_write(net_conn& c, const std::string& data);
void net_close(net_conn& c);
bool net_is_open(const net_conn& c);
