// A driver file as KVRTAB reads it: the version signature, the six tables
// after their markers, and the form built from their values.
#include <array>
#include <vector>

#define main kvrtab_main
#include "tools/kvrtab/kvrtab.cpp"
#undef main

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  version v;
  find_version(file, v);
  std::array<size_t, table_count> at{};
  if (find_tables(file, at) == table_count) {
    value_table values{};
    for (int t = 0; t < table_count; ++t) decode_table(&file[at[size_t(t)]], values[size_t(t)]);
    build_form(values, "fuzz");
  }
  if (size >= size_t(table_count) * table_bytes) {
    value_table values{};
    decode_tables(data, values);
  }
  return 0;
}
