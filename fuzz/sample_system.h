// A copy of the sample system in the fuzz target's scratch directory, its
// static file read and its paths derived, for the targets that run parts
// of the BBS against real files.
#pragma once
#include <filesystem>
#include <string>

#include "base/settings.h"
#include "fuzz/fuzz_input.h"
#include "platform/notice.h"

namespace fuzz {

// The copy's root. Notices go nowhere.
inline std::string sample_system() {
  set_notice_sink([](const std::string&) {});
  std::string root = path("sys");
  std::filesystem::copy(KOBBLE_SAMPLE, root, std::filesystem::copy_options::recursive);
  run([&] {
    read_static_file(root + "/static");
    conf.kobble = root;
    conf.bin = root + "/bin";
    derive_paths();
  });
  return root;
}

}  // namespace fuzz
