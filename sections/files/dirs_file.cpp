// Reading the dirs file into the area list.
#include "sections/files/dirs_file.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "term/term_io.h"

namespace {

enum class kind { number, flag, text };

struct dirs_keyword {
  const char* name;
  kind k;
  int file_area::*number;
  bool file_area::*flag;
  std::string file_area::*text;
};

constexpr dirs_keyword number_row(const char* n, int file_area::*m) { return {n, kind::number, m, nullptr, nullptr}; }
constexpr dirs_keyword flag_row(const char* n, bool file_area::*m) { return {n, kind::flag, nullptr, m, nullptr}; }
constexpr dirs_keyword text_row(const char* n, std::string file_area::*m) {
  return {n, kind::text, nullptr, nullptr, m};
}

// clang-format off
constexpr dirs_keyword dirs_keywords[] = {
    number_row("access",   &file_area::access),
    number_row("age",      &file_area::age),
    text_row(  "banner",   &file_area::banner),
    number_row("column",   &file_area::column),
    flag_row(  "deny",     &file_area::deny),
    flag_row(  "deposit",  &file_area::deposit),
    text_row(  "dir",      &file_area::dir),
    number_row("download", &file_area::download),
    flag_row(  "free",     &file_area::free),
    text_row(  "group",    &file_area::group),
    flag_row(  "hide",     &file_area::hide),
    text_row(  "info",     &file_area::info),
    text_row(  "pass",     &file_area::pass),
    number_row("priv",     &file_area::priv),
    flag_row(  "rom",      &file_area::rom),
};
// clang-format on


// Signed 16-bit, as the areas keep their numbers.
int number_value(const std::string& v) {
  long n = strtol(v.c_str(), nullptr, 10);
  if (n > SHRT_MAX) n = SHRT_MAX;
  if (n < SHRT_MIN) n = SHRT_MIN;
  return static_cast<int>(n);
}

void apply(file_area& a, const std::string& key, const std::string& value) {
  for (const auto& row : dirs_keywords) {
    if (strcasecmp(row.name, key.c_str()) != 0) continue;
    switch (row.k) {
      case kind::number: a.*row.number = number_value(value); break;
      case kind::flag: a.*row.flag = value.empty() || value[0] != '*'; break;
      case kind::text: a.*row.text = value; break;
    }
    return;
  }
}

std::string resolved(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return dir;
  std::string r = real;
  free(real);
  return r;
}

// The areas of the dirs file, read once per run.
std::vector<file_area> areas;
bool loaded = false;  // the dirs file was read

}  // namespace

std::optional<file_area> parse_dirs_line(const std::string& line) {
  switch_line parsed = parse_switch_line(line, switch_syntax::config_line);
  file_area a;
  a.name = parsed.name;
  for (const auto& s : parsed.switches) apply(a, s.key, s.value);
  for (char& c : a.dir)
    if (c == '\\') c = '/';
  if (a.dir.empty()) return std::nullopt;
  return a;
}

namespace {

// A line of the file as it may be shown on a screen: control bytes
// (an ESC that would start a terminal sequence, a bell, a carriage return
// that would hide what went before) are written as ^[ ^G ^M, DEL as ^?.
std::string visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if ((c < 32 && c != '\t') || c == 127) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

const std::vector<file_area>& area_list() {
  if (loaded) return areas;
  loaded = true;
  areas.clear();
  file_ptr in = open_file(conf.paths.system + "/dirs", "r");
  if (!in) return areas;
  char buf[513];
  while (fgets(buf, sizeof buf, in.get())) {
    size_t len = strlen(buf);
    bool whole = len > 0 && buf[len - 1] == '\n';
    buf[strcspn(buf, "\r\n")] = '\0';
    // A longer line is read as its first 512 characters.
    if (!whole && !feof(in.get())) {
      int c;
      while ((c = fgetc(in.get())) != EOF && c != '\n') {
      }
    }
    std::string text = buf;
    if (text.find_first_not_of(" \t") == std::string::npos || text[0] == ';' || text[0] == '#') continue;
    std::optional<file_area> a = parse_dirs_line(text);
    if (!a) {
      term_printf("error - bad %s/system/dirs line follows: \n%s\n", conf.kobble.c_str(), visible(text).c_str());
      continue;
    }
    a->real_dir = resolved(a->dir);
    areas.push_back(std::move(*a));
  }
  return areas;
}

void forget_area_list() {
  areas.clear();
  loaded = false;
}

const file_area* find_area(const std::string& real_dir) {
  for (const auto& a : area_list())
    if (strcasecmp(a.real_dir.c_str(), real_dir.c_str()) == 0) return &a;
  return nullptr;
}
