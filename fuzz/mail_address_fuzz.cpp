// Mail addresses: the input is the system alias file, a NUL, then the
// destination text a caller types (its first byte picks the expansion
// mode). The expansion runs against a copy of the sample system, so local
// names, forward files and include files resolve as on a real system; an
// include file named in an alias is the input's alias text itself.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/call.h"
#include "base/settings.h"
#include "fuzz/sample_system.h"
#include "platform/notice.h"
#include "sections/mail/address.h"
#include "sections/mail/mail.h"
#include "tests/support/fake_line.h"


namespace {
std::string root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::sample_system();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string aliases = input.substr(0, nul);
  std::string text = nul == std::string::npos ? "" : input.substr(nul + 1);
  int mode = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 5;
  if (!text.empty()) text.erase(0, 1);
  {
    std::ofstream f(root + "/system/aliases", std::ios::trunc | std::ios::binary);
    f << aliases;
  }
  call = call_state{};
  call_on_fake_line(fake_caller::live, nullptr);
  fuzz::run([&] {
    load_aliases();
    expand_addresses(text, mode);
    make_to_header(text);
  });
  hang_up_fake_line();
  return 0;
}
