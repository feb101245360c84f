// What the web door reads of a browser's request and messages itself: the
// request's path looked up among the page's files, the page's control
// messages, the proxy's X-Forwarded-For; and the system's texts made ready
// for the page. The input is split at its first NUL into a path or header
// and a message; the whole of it is also a text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/web_page.h"

namespace {

web_page make_page() {
  web_page page;
  for (const char* path : {"/", "/kobble.js", "/xterm.js", "/cp437.ttf"}) page.assets.push_back({path, "x", path});
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const web_page page = make_page();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string_view first = input.substr(0, nul);
  std::string_view second = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  if (const web_asset* a = find_web_asset(page, first)) {
    if (a->path != first && !(first == "/index.html" && a->path == "/")) abort();
  }
  web_control c;
  if (parse_web_control(second, c) && (c.columns < 1 || c.columns > 999 || c.rows < 1 || c.rows > 999)) abort();
  std::string address = forwarded_address(first);
  if (address.find_first_of(", \t[]") != std::string::npos) abort();
  std::string shown = web_text(input);
  if (shown.size() < size) abort();
  std::string escaped = html_escape(input);
  if (escaped.find_first_of("<>\"'") != std::string::npos) abort();
  return 0;
}
