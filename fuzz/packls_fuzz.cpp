// Every lister of packls on the same bytes: each must make progress on
// every entry and end, whatever the headers say.
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "tools/packls/packls.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lister = void (*)(packls::archive_file&, const std::string&);
  for (lister list :
       {packls::list_arc, packls::list_zoo, packls::list_zip, packls::list_lzh, packls::list_tar, packls::list_sit}) {
    packls::archive_file f(fuzz::memory_fd(data, size));  // closes the descriptor
    list(f, "fuzz");
  }
  fflush(stdout);
  return 0;
}
