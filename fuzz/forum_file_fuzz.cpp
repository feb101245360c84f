// A forum configuration file, and the directory of every forum it names.
#include "fuzz/fuzz_input.h"
#include "platform/notice.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_notice_sink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string p = fuzz::write_file("forums", data, size);
  forum_head head;
  fuzz::run([&] {
    read_forum_file(p, head);
    for (const auto& f : head.forums) forum_directory(f);
  });
  return 0;
}
