// A message file: header lines as the reader and the posting code parse
// them, the short date of any Date value, and the whole file read into
// the line buffer as the editor reads it.
#include <string>
#include <string_view>

#include "editor/headers.h"
#include "editor/message.h"
#include "fuzz/fuzz_input.h"
#include "platform/notice.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_notice_sink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  clear_headers();
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    parse_header_line(line);
    short_date(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  search_headers(text.substr(0, 32));
  std::string p = fuzz::write_file("message", data, size);
  fuzz::run([&] { readfile(p, false); });
  return 0;
}
