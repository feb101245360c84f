// An extern file: entries of a name and /options.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "programs/extern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string p = fuzz::write_file("extern", data, size);
  std::vector<extern_entry> entries;
  fuzz::run([&] { read_extern_file(p, entries); });
  return 0;
}
