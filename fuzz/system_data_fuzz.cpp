// The shared system data file: read at start-up, then updated as a call
// takes a caller number and a message number and records the last caller.
#include "app/call.h"
#include "base/settings.h"
#include "fuzz/fuzz_input.h"
#include "platform/notice.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_notice_sink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  conf.paths.data = fuzz::write_file("data", data, size);
  fuzz::run([] {
    read_system_data();
    update_data_file(take_caller_number | take_message_number | record_last_caller);
    read_system_data();
  });
  return 0;
}
