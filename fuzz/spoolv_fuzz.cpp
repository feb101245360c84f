// A job in the UUCP spool as spoolv lists it: the input is the command
// file, and after a NUL byte the execution file of the same job.
#include <cstring>
#include <string>

#define main spoolv_main
#include "tools/spoolv/spoolv.cpp"
#undef main

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t command = nul ? static_cast<size_t>(nul - data) : size;
  fuzz::write_file("0001.CMD", data, command);
  fuzz::write_file("0001.XQT", nul ? nul + 1 : data, nul ? size - command - 1 : 0);
  options opt;
  opt.user = "fred";
  fuzz::run([&] {
    list_job(fuzz::scratch(), "0001.CMD", options{});
    list_job(fuzz::scratch(), "0001.CMD", opt);
  });
  fflush(stdout);
  return 0;
}
