/*
 * Holds the web terminal's page in memory and parses the small texts that arrive from the browser
 * or the proxy. load_web_page reads each file of a fixed table, fills the title into index.html,
 * and find_web_asset later answers only from those in-memory copies. The remaining functions are
 * independent conversions: the resize message, the forwarded address, system text for the
 * terminal, and HTML escaping.
 */
#include "door/web_page.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/text.h"

namespace {

// Pairs a request path with the file read from the page directory and the Content-Type sent with
// it.
struct page_file {
  const char* path;
  const char* file;
  const char* type;
};

// Every file the page is made of; nothing else is served.
constexpr page_file page_files[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/kobble.js", "kobble.js", "text/javascript; charset=utf-8"},
    {"/kobble.css", "kobble.css", "text/css; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-fit.js", "addon-fit.js", "text/javascript; charset=utf-8"},
    {"/cp437.ttf", "cp437.ttf", "font/ttf"},
};

// 16 << 20 is 16,777,216 bytes; a larger page file fails the load.
constexpr size_t max_file = 16 << 20;

// The whole file is read before the size is checked, so an oversized file is read in full and then
// answers false.
bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return out.size() <= max_file;
}

// At most three digits and no sign, so the range is 1..999: "80" gives 80, while "0", "1000" and
// "+5" are refused.
bool parse_size(std::string_view word, int& out) {
  if (word.empty() || word.size() > 3) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1) return false;
  out = v;
  return true;
}

}  // namespace

bool load_web_page(const std::string& dir, const std::string& title, web_page& page, std::string& error) {
  // Built in a local and moved into page only after every file was read, so a failed load leaves
  // page as it was.
  web_page loaded;
  for (const page_file& f : page_files) {
    web_asset a{f.path, f.type, {}};
    std::string path = dir + "/" + f.file;
    if (!read_whole(path, a.body)) {
      error = path + ": cannot read the page's file";
      return false;
    }
    if (a.path == std::string("/")) {
      // 7 is the length of "@TITLE@"; the search resumes past the inserted text, so a title that
      // itself contains @TITLE@ is not replaced again and the loop ends.
      size_t at = a.body.find("@TITLE@");
      while (at != std::string::npos) {
        std::string escaped = html_escape(title);
        a.body.replace(at, 7, escaped);
        at = a.body.find("@TITLE@", at + escaped.size());
      }
    }
    loaded.assets.push_back(std::move(a));
  }
  page = std::move(loaded);
  return true;
}

const web_asset* find_web_asset(const web_page& page, std::string_view path) {
  if (path == "/index.html") path = "/";
  for (const web_asset& a : page.assets)
    if (a.path == path) return &a;
  return nullptr;
}

bool parse_web_control(std::string_view text, web_control& out) {
  // out is reset first, so every false answer leaves it as none.
  out = web_control{};
  std::vector<std::string> words = split_words(text, " ");
  if (words.size() != 3 || words[0] != "resize") return false;
  web_control c;
  c.what = web_control::resize;
  if (!parse_size(words[1], c.columns) || !parse_size(words[2], c.rows)) return false;
  out = c;
  return true;
}

std::string forwarded_address(std::string_view header) {
  size_t comma = header.rfind(',');
  std::string last = trim(std::string(comma == std::string_view::npos ? header : header.substr(comma + 1)), " \t");
  if (last.size() > 2 && last.front() == '[' && last.back() == ']') last = last.substr(1, last.size() - 2);
  unsigned char buf[16];
  if (inet_pton(AF_INET, last.c_str(), buf) == 1) return last;
  if (inet_pton(AF_INET6, last.c_str(), buf) == 1) {
    char shown[INET6_ADDRSTRLEN];
    // IPv6 goes back through inet_ntop, so a spelling like 2001:0db8:0:0::1 comes out in the short
    // form 2001:db8::1.
    inet_ntop(AF_INET6, buf, shown, sizeof shown);
    return shown;
  }
  return "";
}

std::string web_text(std::string_view cp437) {
  std::string out;
  // An eighth extra is reserved for the growth from CR LF and multi-byte UTF-8.
  out.reserve(cp437.size() + cp437.size() / 8);
  for (char ch : cp437) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n')
      out += "\r\n";
    else if (c < 0x80)
      out += ch;
    else
      append_utf8(out, cp437_to_unicode(c));
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}
