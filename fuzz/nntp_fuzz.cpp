// What a news server sends: the input as the lines of an answer, read by
// the bounded line reader from a socket, and every line taken apart as a
// status line, a GROUP answer, an overview line (for a fixed and an extra
// field), an HDR line and a line of a dot-stuffed block; the first line
// also as the "nntp" setting.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net_conn.h"
#include "sections/news/nntp_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // within one socket buffer
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  if (write(fds[1], data, size) != static_cast<ssize_t>(size)) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);
  net_conn c;
  c.fd = fds[0];
  c.timeout_ms = 1000;
  std::string line;
  bool first = true;
  for (;;) {
    net_read r = net_read_line(c, line, 512);
    if (r != net_read::line && r != net_read::long_line) break;
    if (line.size() > 512) __builtin_trap();
    if (first) parse_server(line), first = false;
    parse_status(line);
    group_numbers g;
    if (parse_group(line, g) && (g.low < 0 || g.high < 0 || g.count < 0)) __builtin_trap();
    long n;
    std::string value;
    if (overview_field(line, "Subject", n, value) && n <= 0) __builtin_trap();
    overview_field(line, "Xref", n, value);
    for (char ch : value)
      if (static_cast<unsigned char>(ch) < 32) __builtin_trap();
    hdr_field(line, n, value);
    unstuff_line(line);
  }
  return 0;
}
