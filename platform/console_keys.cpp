#include "platform/console_keys.h"

#include <cctype>
#include <cstdlib>

#include "platform/cp437.h"

namespace {

// Scan codes of the Alt-letters, a to z, and of Alt-1 .. Alt-9, Alt-0.
constexpr int alt_letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr int alt_digits[10] = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

// "ESC [ n ~" sequences by their number n.
struct tilde_key {
  int number;
  int code;
};
constexpr tilde_key tilde_keys[] = {
    {1, key::home},      {2, key::insert}, {3, key::del},  {4, key::end},  {5, key::page_up},
    {6, key::page_down}, {7, key::home},   {8, key::end},  {11, key::f1},  {12, key::f2},
    {13, key::f3},       {14, key::f4},    {15, key::f5},  {17, key::f6},  {18, key::f7},
    {19, key::f8},       {20, key::f9},    {21, key::f10}, {23, key::f11}, {24, key::f12},
};

// Final letters of "ESC [ ... X" and "ESC O X".
struct final_key {
  char final;
  int code;
};
constexpr final_key final_keys[] = {
    {'A', key::up},   {'B', key::down}, {'C', key::right},    {'D', key::left},
    {'H', key::home}, {'F', key::end},  {'P', key::f1},       {'Q', key::f2},
    {'R', key::f3},   {'S', key::f4},   {'Z', key::back_tab}, {'M', '\r'},  // keypad Enter in application mode
};

int final_code(char c) {
  for (const auto& k : final_keys)
    if (k.final == c) return k.code;
  return 0;
}

int tilde_code(int number) {
  for (const auto& k : tilde_keys)
    if (k.number == number) return k.code;
  return 0;
}

enum class step { done, incomplete };

// A control sequence starting at s[0] == ESC. On done, *used holds its
// length and *code the key (0: swallowed).
step control_sequence(const std::string& s, size_t* used, int* code) {
  *code = 0;
  char kind = s[1];
  if (kind == 'O') {
    if (s.size() < 3) return step::incomplete;
    size_t i = 2;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;  // modifiers
    if (i >= s.size()) return step::incomplete;
    *used = i + 1;
    *code = final_code(s[i]);
    return step::done;
  }
  // kind == '['
  if (s.size() < 3) return step::incomplete;
  if (s[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
    if (s.size() < 4) return step::incomplete;
    *used = 4;
    if (s[3] >= 'A' && s[3] <= 'E') *code = key::f1 + (s[3] - 'A') * 0x100;
    return step::done;
  }
  size_t i = 2;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x3F) ++i;
  if (i >= s.size()) return step::incomplete;
  unsigned char f = static_cast<unsigned char>(s[i]);
  *used = i + 1;
  if (f < 0x40 || f > 0x7E) {  // not a sequence after all: drop what was read
    *used = i;
    return step::done;
  }
  if (f == '~') {
    *code = tilde_code(atoi(s.c_str() + 2));
  } else {
    *code = final_code(static_cast<char>(f));
  }
  return step::done;
}

// Length of a UTF-8 sequence from its first byte; 0 for a byte that cannot
// start one.
size_t utf8_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Longest sequence kept while waiting for its end; anything longer is noise.
constexpr size_t longest_sequence = 32;

}  // namespace

int alt_key(unsigned char c) {
  if (isalpha(c)) return alt_letters[tolower(c) - 'a'] << 8;
  if (isdigit(c)) return alt_digits[c - '0'] << 8;
  return 0;
}

void decode_keys(key_decoder& d, const unsigned char* bytes, size_t n, int64_t now, std::vector<int>& keys) {
  if (d.pending.empty() && n > 0) d.pending_since = now;
  std::string s = d.pending;
  s.append(reinterpret_cast<const char*>(bytes), n);
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::string rest = s.substr(i);
    if (b == 27) {
      if (rest.size() < 2) break;
      unsigned char next = static_cast<unsigned char>(rest[1]);
      if (next == '[' || next == 'O') {
        size_t used = 0;
        int code = 0;
        if (control_sequence(rest, &used, &code) == step::incomplete) {
          if (rest.size() > longest_sequence) {  // garbage: give it up
            i = s.size();
            continue;
          }
          break;
        }
        if (code) keys.push_back(code);
        i += used;
      } else if (int alt = alt_key(next)) {
        keys.push_back(alt);
        i += 2;
      } else {
        keys.push_back(key::escape);
        i += 1;
      }
      continue;
    }
    if (d.utf8 && b >= 0x80) {
      size_t len = utf8_length(b);
      if (len == 0) {  // a stray continuation byte
        ++i;
        continue;
      }
      if (rest.size() < len) break;
      char32_t u = b & (0xFF >> (len + 1));
      bool valid = true;
      for (size_t k = 1; k < len; ++k) {
        unsigned char cb = static_cast<unsigned char>(rest[k]);
        if ((cb & 0xC0) != 0x80) valid = false;
        u = (u << 6) | (cb & 0x3F);
      }
      if (!valid) {  // a broken sequence: its first byte is given up
        keys.push_back('?');
        ++i;
        continue;
      }
      // What code page 437 lacks, or has only among its control codes
      // (a smiley at 1), is a "?": never does a typed character act as a
      // control key.
      int c = unicode_to_cp437(u);
      keys.push_back(c > 0 ? c : '?');
      i += len;
      continue;
    }
    if (b != 0) keys.push_back(b);  // NUL is no key: 0 means "none" everywhere
    ++i;
  }
  std::string left = s.substr(i);
  if (left != d.pending) d.pending_since = now;
  d.pending = left;
}

void expire_keys(key_decoder& d, int64_t now, std::vector<int>& keys) {
  if (d.pending.empty() || now - d.pending_since < lone_escape_hundredths) return;
  std::string s = d.pending;
  d.pending.clear();
  if (s[0] == 27) {
    // An ESC that nothing completed is the ESC key; what followed it is
    // typed text again.
    keys.push_back(key::escape);
    if (s.size() > 1) {
      decode_keys(d, reinterpret_cast<const unsigned char*>(s.data() + 1), s.size() - 1, now, keys);
      d.pending.clear();
    }
  }
  // An unfinished UTF-8 character is dropped.
}
