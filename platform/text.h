// Small text helpers every layer uses: printf into a string, case mapping,
// searching without regard to case, trimming, splitting into words. The
// front door, which links none of the layers, compiles this file in too.
#pragma once
#include <cstdarg>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

// The message formatted from fmt and ap. Messages are formatted into a
// buffer of 1024 characters, as every printf-style operation of the system
// says; a longer result is cut there.
std::string string_vprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// The text with its ASCII letters in lower or upper case.
std::string to_lower(std::string text);
std::string to_upper(std::string text);

// Whether part occurs in text, ASCII letters compared without regard to
// case. An empty part occurs in every text.
bool contains_nocase(std::string_view text, std::string_view part);

// Whether two texts are equal, ASCII letters compared without regard to
// case.
bool same_nocase(std::string_view a, std::string_view b);

// A blank: a space or a tab.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text without the blanks and tabs at its end.
std::string trim_right(std::string text);

// The text without the characters of `blanks` (blanks and tabs unless
// told) at either end.
std::string trim(std::string_view text, std::string_view blanks = " \t");

// The words of the text: the runs between the characters of `separators`
// (blanks, tabs and commas unless told, as the lists of the static file
// separate them); no empty words.
std::vector<std::string> split_words(std::string_view text, std::string_view separators = " \t,");

// Only the characters 32..126 of the text: what goes into a log line, where
// a line holding any other character is not written at all.
std::string printable(const std::string& text);

// The value of a "/key=value" attribute, read from just after the "=": a
// value in double quotes without them (an unclosed quote runs to the end
// of the line), or else a word up to the next blank or tab. `at` moves
// past what was read.
std::string attribute_value(const std::string& line, size_t& at);

// A line of the extern and dirs files: an optional name (the first word,
// unless the line begins with "/"), then switches, each "/" and a key, with
// "=" and an attribute value or none (the empty value). The two files spell
// them a little differently: in an extern line a key ends at a blank, a tab,
// "=" or the next "/" ("/drop/log" is two switches) and a word between
// switches is passed over whole; in the configuration-line syntax of the
// dirs file (the forum file's) a key ends only at a blank, a tab or "=",
// and everything up to the next "/" is passed over.
enum class switch_syntax { extern_line, config_line };
struct switch_item {
  std::string key, value;
};
struct switch_line {
  std::string name;
  std::vector<switch_item> switches;
};
switch_line parse_switch_line(const std::string& line, switch_syntax syntax);

// Group lists (an account's membership, the groups a forum, a file area or
// an extern entry lets in) are decimal numbers separated by blanks or
// commas: whether the two lists share a number, compared as 16-bit values.
bool groups_meet(const std::string& allowed, const std::string& member_of);

// The decimal number at the start of text as strtol reads it (blanks, a
// sign, digits), held within [lo, hi]: a caller or a file may write any
// number of digits, and a value out of range must not wrap or overflow in
// the arithmetic that follows. end, when given, receives the first
// character after the digits.
long read_number(const char* text, long lo, long hi, const char** end = nullptr);

// The magnitude of n; the most negative long, which has no positive
// counterpart, reads as the largest positive one.
long magnitude(long n);
