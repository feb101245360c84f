/*
 * Turns a stored message (code page 437 text, bare host names) into Internet form, and decodes
 * incoming header text back into code page 437. internet_message rewrites each header line:
 * address headers get this system's host dotted and only their comment or phrase encoded, other
 * headers become RFC 2047 encoded words, and an 8-bit body is sent as UTF-8 with its own MIME
 * headers. decode_words, from_charset, unquote_printable_line and content_charset take incoming
 * words, charsets and quoted-printable lines back to the PC's character set. The UTF-8 helpers
 * serve both directions.
 */
#include "editor/internet.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/settings.h"
#include "platform/cp437.h"
#include "platform/file_share.h"
#include "platform/text.h"

namespace {

// Headers that hold addresses: only their host part and their comment or
// phrase are touched.
constexpr const char* address_headers[] = {"From", "Reply-To", "Sender", "Errors-To", "To", "Cc", "Return-Path"};
// Headers the MIME headers of the body replace.
constexpr const char* mime_headers[] = {"MIME-Version", "Content-Type", "Content-Transfer-Encoding"};

// The array size is a template parameter, so each fixed name list is scanned without a separate
// count.
template <size_t N>
bool named_in(const std::string& name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (same_nocase(name, n)) return true;
  return false;
}

bool host_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; }

// Only a name without a dot can be one of this system's own bare names: the node, the UUCP name or
// an alias, each compared with same_nocase.
bool own_bare_host(const std::string& host) {
  if (host.find('.') != std::string::npos) return false;
  if (same_nocase(host, conf.node) || same_nocase(host, conf.uucpname)) return true;
  for (const auto& a : conf.alias)
    if (same_nocase(host, a)) return true;
  return false;
}

// Every "@host" naming this system without a domain gets the domain.
std::string dotted_hosts(const std::string& value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t at = value.find('@', i);
    if (at == std::string::npos) break;
    size_t end = at + 1;
    while (end < value.size() && host_char(value[end])) ++end;
    out += value.substr(i, at + 1 - i);
    std::string host = value.substr(at + 1, end - at - 1);
    out += own_bare_host(host) ? internet_domain() : host;
    i = end;
  }
  return out + value.substr(i);
}

// 8-bit text outside a comment or phrase has no form in an address.
std::string ascii_only(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 128) c = '?';
  return out;
}

// An address header: the host made dotted; a comment "(...)" or a phrase
// before "<" in encoded words.
std::string address_value(const std::string& raw) {
  // Without 8-bit bytes the dotted value is already valid and goes out unchanged.
  std::string value = dotted_hosts(raw);
  if (!has_8bit(value)) return value;
  size_t open = value.find('(');
  size_t close = value.rfind(')');
  // Only the text from the first "(" to the last ")" is encoded; bytes outside it become "?".
  if (open != std::string::npos && close != std::string::npos && close > open)
    return ascii_only(value.substr(0, open + 1)) + encode_words(value.substr(open + 1, close - open - 1)) +
           ascii_only(value.substr(close));
  size_t lt = value.find('<');
  if (lt != std::string::npos) {
    std::string phrase = value.substr(0, lt);
    while (!phrase.empty() && phrase.back() == ' ') phrase.pop_back();
    // Surrounding quotes are dropped because the encoded word replaces the quoted phrase as a
    // whole.
    if (phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"')
      phrase = phrase.substr(1, phrase.size() - 2);
    return encode_words(phrase) + " " + ascii_only(value.substr(lt));
  }
  return ascii_only(value);
}

// Lead bytes C0, C1 and F5 to FF, and continuation bytes 80 to BF, give 0, which next_utf8 treats
// as broken.
size_t utf8_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decode one UTF-8 character at text[i]; false for a broken one.
bool next_utf8(const std::string& text, size_t& i, char32_t& u) {
  size_t len = utf8_length(static_cast<unsigned char>(text[i]));
  if (len == 0 || i + len > text.size()) return false;
  // The lead keeps 8 - (len + 1) bits: C3 A9 gives (0xC3 & 0x1F) = 3, then (3 << 6) | 0x29 = 0xE9.
  u = static_cast<unsigned char>(text[i]) & (len == 1 ? 0x7F : 0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    u = (u << 6) | (c & 0x3F);
  }
  i += len;
  return true;
}

// A Unicode character as the PC shows it; "?" where it has no printable one.
void append_cp437(std::string& out, char32_t u) {
  if (u < 32 || u == 127) {
    out += static_cast<char>(u);  // tabs and the like stay what they are
    return;
  }
  // A result of 0 or less from unicode_to_cp437 gives "?".
  int c = unicode_to_cp437(u);
  out += c > 0 ? static_cast<char>(c) : '?';
}

std::string utf8_to_cp437(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char32_t u;
    if (next_utf8(text, i, u)) {
      append_cp437(out, u);
    } else {
      // A broken sequence costs one "?" for its first byte, and decoding resynchronises at the
      // next byte.
      out += '?';
      ++i;
    }
  }
  return out;
}

std::string latin1_to_cp437(const std::string& text) {
  std::string out;
  // Each byte is taken as the code point of the same number, which is Latin-1's layout.
  for (unsigned char c : text) append_cp437(out, c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=" padding and every other non-alphabet byte are skipped; "QQ==" gives acc 1040 after two
// letters, 12 bits less 8 leaves 4, and 1040 >> 4 & 0xFF is 65, "A".
std::string base64_decode(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// One encoded word "=?charset?enc?text?=" starting at i; false when the
// text there is not one.
bool decode_one_word(const std::string& value, size_t i, size_t* end, std::string* decoded) {
  // For "=?utf-8?Q?a_b?=" at i = 0: q1 is 7, the encoding letter sits at 8, the "?" at 9, and the
  // text runs from 10 up to "?=".
  size_t q1 = value.find('?', i + 2);
  if (q1 == std::string::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?') return false;
  size_t close = value.find("?=", q1 + 3);
  if (close == std::string::npos) return false;
  std::string charset = to_lower(value.substr(i + 2, q1 - i - 2));
  // A charset such as "utf-8*en" is cut at "*" to "utf-8".
  if (size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);  // RFC 2231 language
  char enc = static_cast<char>(toupper(static_cast<unsigned char>(value[q1 + 1])));
  std::string text = value.substr(q1 + 3, close - q1 - 3);
  std::string raw;
  if (enc == 'B') {
    raw = base64_decode(text);
  } else if (enc == 'Q') {
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '_') {
        raw += ' ';
      } else if (text[k] == '=' && k + 2 < text.size() && hex_value(text[k + 1]) >= 0 && hex_value(text[k + 2]) >= 0) {
        raw += static_cast<char>(hex_value(text[k + 1]) * 16 + hex_value(text[k + 2]));
        k += 2;
      } else {
        raw += text[k];
      }
    }
  } else {
    // Any encoding letter other than B or Q means the text is not an encoded word.
    return false;
  }
  *decoded = from_charset(raw, charset);
  *end = close + 2;
  return true;
}

}  // namespace

// A dotted node name is used as the domain; otherwise ".UUCP" is appended, so node "bbs" gives
// "bbs.UUCP".
std::string internet_domain() {
  if (conf.node.find('.') != std::string::npos) return conf.node;
  return conf.node + ".UUCP";
}

bool has_8bit(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 128) return true;
  return false;
}

bool valid_utf8(const std::string& text) {
  size_t i = 0;
  char32_t u;
  while (i < text.size())
    if (!next_utf8(text, i, u)) return false;
  return true;
}

std::string to_utf8(const std::string& text) {
  // Already valid UTF-8 passes unchanged; otherwise every high byte is read as code page 437,
  // never a mix of both.
  if (!has_8bit(text) || valid_utf8(text)) return text;
  std::string out;
  for (unsigned char c : text) {
    if (c < 128)
      out += static_cast<char>(c);
    else
      append_utf8(out, cp437_to_unicode(c));
  }
  return out;
}

std::string encode_words(const std::string& text) {
  if (!has_8bit(text)) return text;
  std::string utf8 = to_utf8(text);
  // 63 bytes of Q text per word keep each encoded word within 75 characters.
  constexpr size_t payload = 75 - 12;  // "=?UTF-8?Q?" and "?="
  std::vector<std::string> words;
  std::string word;
  size_t i = 0;
  while (i < utf8.size()) {
    // One whole character at a time, so no word splits a character.
    size_t len = utf8_length(static_cast<unsigned char>(utf8[i]));
    if (len == 0) len = 1;
    std::string piece;
    // Each byte of one character becomes "_", itself, or =XX: cp437 "über" turns into UTF-8 C3 BC
    // and gives "=?UTF-8?Q?=C3=BCber?=".
    for (size_t k = i; k < i + len && k < utf8.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(utf8[k]);
      char buf[4];
      if (c == ' ') {
        piece += '_';
      } else if (isalnum(c)) {
        piece += static_cast<char>(c);
      } else {
        snprintf(buf, sizeof buf, "=%02X", c);
        piece += buf;
      }
    }
    // The word closes before a character that would overflow it, so no character is split across
    // words.
    if (word.size() + piece.size() > payload) {
      words.push_back(word);
      word.clear();
    }
    word += piece;
    i += len;
  }
  if (!word.empty()) words.push_back(word);
  std::string out;
  for (size_t w = 0; w < words.size(); ++w) {
    // Words after the first go on continuation lines starting with a blank, which folds the
    // header.
    if (w) out += "\n ";
    out += "=?UTF-8?Q?" + words[w] + "?=";
  }
  return out;
}

std::string internet_message(const std::string& message, const std::vector<std::string>& extra_headers) {
  size_t split = message.find("\n\n");
  // The head keeps the newline ending its last line so getline sees every header; a message
  // without a blank line is all head with an empty body.
  std::string head = split == std::string::npos ? message : message.substr(0, split + 1);
  std::string body = split == std::string::npos ? "" : message.substr(split + 2);
  bool mime = has_8bit(body);

  std::string out;
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos) {
      out += ascii_only(line) + "\n";  // a continuation or a stray line: kept, in ASCII
      continue;
    }
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // With an 8-bit body, the message's own MIME headers are dropped, since the three written
    // below replace them.
    if (mime && named_in(name, mime_headers)) continue;
    if (named_in(name, address_headers))
      value = address_value(value);
    else
      value = encode_words(value);
    out += name + ": " + value + "\n";
  }
  for (const auto& h : extra_headers) out += h + "\n";
  if (mime) {
    out += "MIME-Version: 1.0\n";
    out += "Content-Type: text/plain; charset=UTF-8\n";
    out += "Content-Transfer-Encoding: 8bit\n";
  }
  out += "\n";
  out += to_utf8(body);
  return out;
}

bool internet_form(const std::string& path, const std::vector<std::string>& extra_headers) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report_error("read text", path.c_str());
    return false;
  }
  std::stringstream whole;
  whole << in.rdbuf();
  // The rewritten message goes back through replace_file under the same path with mode 0600.
  if (!replace_file(path, internet_message(whole.str(), extra_headers), 0600)) {
    report_error("write text", path.c_str());
    return false;
  }
  return true;
}

std::string decode_words(const std::string& value) {
  std::string out;
  size_t i = 0;
  bool after_word = false;
  while (i < value.size()) {
    size_t start = value.find("=?", i);
    if (start == std::string::npos) {
      out += from_charset(value.substr(i), "");
      break;
    }
    size_t end = 0;
    std::string decoded;
    if (!decode_one_word(value, start, &end, &decoded)) {
      // A "=?" that does not start an encoded word is copied as it is, and the search resumes
      // right after it.
      out += from_charset(value.substr(i, start + 2 - i), "");
      i = start + 2;
      after_word = false;
      continue;
    }
    std::string between = value.substr(i, start - i);
    // White space between two encoded words is no part of the text.
    if (!(after_word && between.find_first_not_of(" \t\r\n") == std::string::npos)) out += from_charset(between, "");
    out += decoded;
    i = end;
    after_word = true;
  }
  return out;
}

// Text without 8-bit bytes is the same in all of these charsets and returns unchanged; an unlisted
// charset also returns its bytes unchanged.
std::string from_charset(const std::string& text, const std::string& charset) {
  if (!has_8bit(text)) return text;
  std::string cs = to_lower(charset);
  if (cs == "utf-8" || cs == "utf8") return utf8_to_cp437(text);
  if (cs == "iso-8859-1" || cs == "iso8859-1" || cs == "latin1" || cs == "iso-8859-15" || cs == "windows-1252" ||
      cs == "us-ascii")
    return latin1_to_cp437(text);
  // No charset named (raw 8-bit header text): valid UTF-8 is taken as
  // such, anything else as the PC's own.
  if (cs.empty() && valid_utf8(text)) return utf8_to_cp437(text);
  return text;
}

std::string unquote_printable_line(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // "=41" gives "A"; an "=" without two hex digits after it is kept as it is.
    if (line[i] == '=' && i + 2 < line.size() && hex_value(line[i + 1]) >= 0 && hex_value(line[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
      i += 2;
    } else if (line[i] == '=' && i + 1 == line.size()) {
      // Everything after a trailing "=" is dropped and no line end is added for it.
      break;  // a soft line break
    } else {
      out += line[i];
    }
  }
  return out;
}

std::string content_charset(const std::string& content_type) {
  std::string lower = to_lower(content_type);
  size_t p = lower.find("charset=");
  if (p == std::string::npos) return "";
  // "text/plain; charset=\"UTF-8\"" gives "utf-8": lowercased, the opening quote removed, and cut
  // at a quote, semicolon or blank.
  std::string cs = lower.substr(p + 8);
  if (!cs.empty() && cs[0] == '"') cs.erase(0, 1);
  size_t end = cs.find_first_of("\"; \t");
  return end == std::string::npos ? cs : cs.substr(0, end);
}
