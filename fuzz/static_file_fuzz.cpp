// The static file: any text, read with the syntax rules of its keys.
#include "base/settings.h"
#include "fuzz/fuzz_input.h"
#include "platform/notice.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_notice_sink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string p = fuzz::write_file("static", data, size);
  fuzz::run([&] { read_static_file(p); });
  return 0;
}
