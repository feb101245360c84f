// The terminal page of the web door: the files a browser loads, held in
// memory so that a request can only ever name one of them, and the small
// texts of our own that come in over the web (the page's control messages,
// the proxy's X-Forwarded-For).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct web_asset {
  std::string path;  // as requested: "/", "/kobble.js"
  std::string type;  // Content-Type
  std::string body;
};

struct web_page {
  std::vector<web_asset> assets;
};

// Reads the page's files from dir, with the title set into index.html;
// on failure fills error and returns false.
bool load_web_page(const std::string& dir, const std::string& title, web_page& page, std::string& error);

// The asset a request path names ("/index.html" is "/"); nullptr for any
// other path. Paths are matched exactly: nothing of a request reaches the
// file system.
const web_asset* find_web_asset(const web_page& page, std::string_view path);

// What the page sends beside the caller's keys (a text message):
// "resize COLUMNS ROWS" when its window changes size.
struct web_control {
  enum { none, resize } what = none;
  int columns = 0;
  int rows = 0;
};
// false for anything that is not a well-formed message (sizes 1..999).
bool parse_web_control(std::string_view text, web_control& out);

// The caller's address from an X-Forwarded-For header as our proxy writes
// it: the last entry, which the proxy added; empty when it is not an IPv4
// or IPv6 address.
std::string forwarded_address(std::string_view header);

// A text of the system (code page 437, LF line ends) made ready for the
// page's terminal: CR LF, UTF-8.
std::string web_text(std::string_view cp437);

// Escapes &, <, >, " and ' for HTML.
std::string html_escape(std::string_view text);
