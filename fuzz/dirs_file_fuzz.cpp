// The dirs file: the input is the whole file, read into the area list of a
// copy of the sample system and looked up as the files section does.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/settings.h"
#include "fuzz/sample_system.h"
#include "platform/notice.h"
#include "sections/files/dirs_file.h"


namespace {
std::string root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet();
  root = fuzz::sample_system();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(root + "/system/dirs", std::ios::trunc | std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fuzz::run([] {
    forget_area_list();
    for (const auto& a : area_list()) find_area(a.real_dir);
    find_area(root);
  });
  return 0;
}
