// What a news server says, taken apart: status lines, the GROUP answer,
// overview and header lines, the multi-line block's dot-stuffing, and the
// "nntp" setting that names the server. Nothing here trusts the server:
// every number is checked for form and range, every field may be missing.
#pragma once
#include <string>
#include <string_view>

// The first line of an answer: a three-digit code and its text. A line of
// any other form has code -1.
struct nntp_status {
  int code = -1;
  std::string text;
  bool ok() const { return code >= 100 && code < 400; }
};
nntp_status parse_status(std::string_view line);

// "211 count low high group": count, low and high; false when malformed.
struct group_numbers {
  long count = 0, low = 0, high = 0;
};
bool parse_group(std::string_view text, group_numbers& g);

// An article number: 1 to 2147483647 in decimal digits only.
bool parse_article_number(std::string_view text, long& n);

// One line of an OVER answer: its article number and the value of the
// named header ("Subject", "From", ... or an extra field given in full as
// "Xref: ..."); false when the line has no valid number. A header the line
// does not carry gives an empty value. Control characters become blanks.
bool overview_field(std::string_view line, std::string_view header, long& number, std::string& value);
// Whether a header is one of the fixed fields every overview carries.
bool overview_has(std::string_view header);
// One line of an HDR answer: "number value".
bool hdr_field(std::string_view line, long& number, std::string& value);

// A line of a multi-line block with its leading dot taken off; true when
// it is the block's end (a line of one dot).
bool unstuff_line(std::string& line);

// The "nntp" setting: the server as host, host:port or nntps://host[:port]
// (TLS from the first byte), then words: "starttls" (ask for TLS on a
// plain connection and refuse to go on without it), "ca=FILE" (trust
// this CA file instead of the system's store), "timeout=SECONDS" (the
// limit on connecting and on each answer).
struct nntp_server {
  std::string host;
  int port = 119;
  bool tls = false, starttls = false;
  std::string ca_file;
  int timeout = 30;
  std::string error;  // non-empty: the setting cannot be used, and why
};
nntp_server parse_server(std::string_view value);
