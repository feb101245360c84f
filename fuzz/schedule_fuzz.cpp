// Lines of a schedule, and the time of each line that parses.
#include <string>

#include "fuzz/fuzz_input.h"
#include "sections/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // The loop runs while start equals the size too, so an empty input or one ending in a newline
  // still hands a final empty line to the parser: "a\n" gives "a", then "".
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    schedule_line s;
    if (parse_schedule_line(line, s)) {
      // event_time runs only on lines that parse, at three fixed instants.
      event_time(s, 0);
      event_time(s, 1700000000);
      event_time(s, 4102444800);  // 2100
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return 0;
}
