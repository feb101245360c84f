/*
 * Carries out the small text helpers: bounded printf, ASCII case mapping and comparison, trimming,
 * word splitting, clamped number reading, group-list matching and switch-line parsing.
 * parse_switch_line scans the line with one running position and hands the text after each "=" to
 * attribute_value, which moves that position past the value so the scan resumes right after it.
 */
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

std::string string_vprintf(const char* fmt, va_list ap) {
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole message would have had, so a result of 1500 keeps only
  // the 1023 characters the buffer holds before its terminator.
  return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string to_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

bool contains_nocase(std::string_view text, std::string_view part) {
  auto same = [](char a, char b) {
    return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
  };
  // std::search returns text.begin() for an empty part, which equals text.end() when text is empty
  // too, so the empty part is accepted explicitly.
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end() || part.empty();
}

std::string trim_right(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string trim(std::string_view text, std::string_view blanks) {
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return "";
  // Some character is not a blank once a was found, so the length is at least one: "  ab " gives
  // a=2, last=3, "ab".
  return std::string(text.substr(a, text.find_last_not_of(blanks) - a + 1));
}

std::vector<std::string> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string> words;
  size_t i = 0;
  while ((i = text.find_first_not_of(separators, i)) != std::string_view::npos) {
    size_t end = text.find_first_of(separators, i);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

std::string printable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= 32 && c <= 126) out += c;
  return out;
}

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

long read_number(const char* text, long lo, long hi, const char** end) {
  char* stop = nullptr;
  long n = strtol(text, &stop, 10);  // saturates at the limits of long
  if (end) *end = stop;
  // strtol gives 0 when no digits are there, and that 0 is then held within the range too; lo must
  // not exceed hi.
  return std::clamp(n, lo, hi);
}

// -LONG_MIN would overflow, hence its own case.
long magnitude(long n) { return n == LONG_MIN ? LONG_MAX : (n < 0 ? -n : n); }

bool groups_meet(const std::string& allowed, const std::string& member_of) {
  for (const auto& a : split_words(allowed))
    for (const auto& m : split_words(member_of))
      if (static_cast<int16_t>(atol(a.c_str())) == static_cast<int16_t>(atol(m.c_str()))) return true;
  return false;
}

switch_line parse_switch_line(const std::string& line, switch_syntax syntax) {
  bool extern_line = syntax == switch_syntax::extern_line;
  switch_line out;
  size_t i = 0, n = line.size();
  while (i < n && is_blank(line[i])) ++i;
  // A line beginning with "/" has no name.
  if (i < n && line[i] != '/') {
    size_t start = i;
    while (i < n && !is_blank(line[i])) ++i;
    out.name = line.substr(start, i - start);
  }
  while (i < n) {
    if (line[i] != '/') {
      // For "a/b" an extern line skips the whole word, while the config syntax steps one character
      // and so still reads "/b" as a switch.
      if (extern_line && !is_blank(line[i]))
        while (i < n && !is_blank(line[i])) ++i;
      else
        ++i;
      continue;
    }
    size_t start = ++i;
    while (i < n && !is_blank(line[i]) && line[i] != '=' && !(extern_line && line[i] == '/')) ++i;
    switch_item item{line.substr(start, i - start), ""};
    if (i < n && line[i] == '=') {
      ++i;
      item.value = attribute_value(line, i);
    }
    out.switches.push_back(std::move(item));
  }
  return out;
}

std::string attribute_value(const std::string& line, size_t& at) {
  size_t n = line.size();
  if (at < n && line[at] == '"') {
    size_t close = line.find('"', at + 1);
    if (close == std::string::npos) close = n;
    std::string value = line.substr(at + 1, close - at - 1);
    // An unclosed quote leaves at on the end of the line.
    at = close < n ? close + 1 : n;
    return value;
  }
  size_t start = at;
  while (at < n && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}
