// Parsers for a news server's answers (RFC 3977) and for the setting that
// names the server.
#include "sections/news/nntp_parse.h"

#include <strings.h>

#include <cstdint>
#include <vector>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, no sign, at most max.
bool parse_decimal(std::string_view text, long max, long& n) {
  // At most 18 digits, together with the check against max after each digit, keeps v far from
  // overflow: with max 65535, "70000" fails at its fifth digit. "0" is accepted, so callers that
  // forbid zero must test for it themselves.
  if (text.empty() || text.size() > 18) return false;
  long v = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > max) return false;
  }
  n = v;
  return true;
}

// Skips blanks and tabs, returns the word, and leaves text at the blank that ended it. When only
// blanks remain, text and the word both become empty, which callers take as the end.
std::string_view next_word(std::string_view& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(b);
  size_t e = text.find_first_of(" \t");
  std::string_view w = text.substr(0, e);
  text.remove_prefix(e == std::string_view::npos ? text.size() : e);
  return w;
}

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Trims spaces (not tabs) at both ends, then turns each control byte and DEL into a space: "  a\tb
// " becomes "a b".
std::string cleaned(std::string_view v) {
  size_t b = v.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  v.remove_prefix(b);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  std::string out(v);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

// The fixed fields of an overview line, in their order after the number.
constexpr const char* overview_fields[] = {"Subject", "From", "Date", "Message-ID", "References", "Bytes", "Lines"};

}  // namespace

nntp_status parse_status(std::string_view line) {
  nntp_status s;
  // Any line that is not three digits, optionally followed by a space, with a first digit from 1
  // to 5, gives the default status with code -1. So "200 ok" gives 200, and "2000" gives -1.
  if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) return s;
  if (line.size() > 3 && line[3] != ' ') return s;
  if (line[0] < '1' || line[0] > '5') return s;
  s.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // The text starts after the space at index 3, so a bare "200" has empty text.
  s.text = cleaned(line.size() > 4 ? line.substr(4) : std::string_view());
  return s;
}

bool parse_group(std::string_view text, group_numbers& g) {
  long count, low, high;
  // Only the three numbers are read; the group name after them is not checked. Each number must
  // fit INT32_MAX.
  if (!parse_decimal(next_word(text), INT32_MAX, count)) return false;
  // An empty group may answer a low above its high, or 0.
  if (!parse_decimal(next_word(text), INT32_MAX, low)) return false;
  if (!parse_decimal(next_word(text), INT32_MAX, high)) return false;
  g = group_numbers{count, low, high};
  return true;
}

bool parse_article_number(std::string_view text, long& n) {
  long v;
  // Zero fails just like malformed text, so a valid number is never 0, the value nntp_step uses
  // for none found.
  if (!parse_decimal(text, INT32_MAX, v) || v == 0) return false;
  n = v;
  return true;
}

bool overview_has(std::string_view header) {
  for (const char* f : overview_fields)
    if (same_nocase(header, f)) return true;
  return false;
}

bool overview_field(std::string_view line, std::string_view header, long& number, std::string& value) {
  value.clear();
  // The number is the text before the first tab. A line with no tab carries only the number and
  // gives an empty value.
  size_t tab = line.find('\t');
  if (!parse_article_number(line.substr(0, tab), number)) return false;
  if (tab == std::string_view::npos) return true;
  line.remove_prefix(tab + 1);
  for (size_t i = 0;; ++i) {
    size_t end = line.find('\t');
    std::string_view field = line.substr(0, end);
    // The first seven fields are matched by position. Later fields must name themselves, so "Xref:
    // a:1" gives "a:1" for Xref.
    if (i < std::size(overview_fields)) {
      if (same_nocase(header, overview_fields[i])) {
        value = cleaned(field);
        return true;
      }
    } else if (field.size() > header.size() && field[header.size()] == ':' &&
               same_nocase(field.substr(0, header.size()), header)) {
      value = cleaned(field.substr(header.size() + 1));
      return true;
    }
    // Running out of fields is not a failure: the number is valid and the value stays empty.
    if (end == std::string_view::npos) return true;
    line.remove_prefix(end + 1);
  }
}

bool hdr_field(std::string_view line, long& number, std::string& value) {
  // The value is everything after the first blank or tab, cleaned: "12 Re: x" gives 12 and "Re:
  // x".
  size_t sp = line.find_first_of(" \t");
  if (!parse_article_number(line.substr(0, sp), number)) return false;
  value = sp == std::string_view::npos ? "" : cleaned(line.substr(sp + 1));
  return true;
}

bool unstuff_line(std::string& line) {
  // A lone "." ends the block, "..x" loses one dot to become ".x", and any other line is left as
  // it is.
  if (line.empty() || line[0] != '.') return false;
  if (line.size() == 1) return true;
  line.erase(0, 1);
  return false;
}

nntp_server parse_server(std::string_view value) {
  nntp_server s;
  std::string_view address = next_word(value);
  if (address.empty()) {
    s.error = "no news server is set (the static key \"nntp\")";
    return s;
  }
  // The scheme is matched regardless of case, and only when something follows it. nntps sets port
  // 563, which an explicit port still overrides.
  if (address.size() > 8 && same_nocase(address.substr(0, 8), "nntps://")) {
    s.tls = true;
    s.port = 563;
    address.remove_prefix(8);
  } else if (address.size() > 7 && same_nocase(address.substr(0, 7), "nntp://")) {
    address.remove_prefix(7);
  }
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  std::string_view port;
  // A bracketed address keeps its colons: "[::1]:120" gives host "::1" and port 120. Other text
  // after the bracket sets an error, but parsing goes on.
  if (!address.empty() && address[0] == '[') {  // [v6 address]:port
    size_t close = address.find(']');
    if (close == std::string_view::npos) {
      s.error = "the news server's address is malformed";
      return s;
    }
    std::string_view rest = address.substr(close + 1);
    if (!rest.empty() && rest[0] == ':')
      port = rest.substr(1);
    else if (!rest.empty())
      s.error = "the news server's address is malformed";
    address = address.substr(1, close - 1);
  } else if (size_t colon = address.find(':'); colon != std::string_view::npos) {
    port = address.substr(colon + 1);
    address = address.substr(0, colon);
  }
  long n;
  // A port of 0, or one above 65535, is an error; with no port, the default stays.
  if (!port.empty() && (!parse_decimal(port, 65535, n) || n == 0))
    s.error = "the news server's port is not a number";
  else if (!port.empty())
    s.port = static_cast<int>(n);
  for (char c : address)
    if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':'))
      s.error = "the news server's host name is malformed";
  if (address.empty()) s.error = "the news server's host name is missing";
  s.host = std::string(address);
  // Each later problem overwrites error, so the message names the last one found. A timeout of 0
  // or above 3600 falls through to the unknown-word message.
  for (std::string_view w = next_word(value); !w.empty(); w = next_word(value)) {
    if (same_nocase(w, "starttls")) {
      s.starttls = true;
    } else if (w.size() > 3 && same_nocase(w.substr(0, 3), "ca=")) {
      s.ca_file = std::string(w.substr(3));
    } else if (w.size() > 8 && same_nocase(w.substr(0, 8), "timeout=") && parse_decimal(w.substr(8), 3600, n) &&
               n > 0) {
      s.timeout = static_cast<int>(n);
    } else {
      s.error = "the \"nntp\" setting has a word it does not know: " + std::string(w);
    }
  }
  return s;
}
