// The signup script and the answers of a caller: the input is the script,
// and after a NUL byte what the caller types. The script runs against a
// copy of the sample system on a scripted line; "*do" lines (commands the
// sysop put there on purpose) and the "newuser" program are left out, so
// that the fuzzer never runs programs.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/call.h"
#include "base/settings.h"
#include "fuzz/sample_system.h"
#include "platform/notice.h"
#include "platform/text.h"
#include "tests/support/fake_line.h"
#include "users/login.h"

namespace fs = std::filesystem;

namespace {

std::string root;

void restore_accounts() {
  for (const char* f : {"password", "index"})
    fs::copy_file(root + "/admin/" + f + ".seed", root + "/admin/" + f, fs::copy_options::overwrite_existing);
}

// "*do" lines become "*print": the question text stays, no command runs.
std::string without_commands(std::string script) {
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    if (end == std::string::npos) end = script.size();
    if (end - at >= 3 && script[at] == '*' && to_lower(script.substr(at + 1, 2)) == "do")
      script.replace(at + 1, 2, "pr");
    at = end + 1;
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzz::sample_system();
  std::ofstream(root + "/extern/_system", std::ios::trunc) << "; nothing runs\n";
  for (const char* f : {"password", "index"}) fs::copy_file(root + "/admin/" + f, root + "/admin/" + f + ".seed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string keys = nul == std::string::npos ? "" : input.substr(nul + 1);
  {
    std::ofstream script(root + "/system/signup", std::ios::trunc | std::ios::binary);
    script << without_commands(input.substr(0, nul));
  }
  restore_accounts();
  call = call_state{};
  call_on_fake_line(fake_caller::scripted, nullptr);
  caller.type(keys, true);
  try {
    fuzz::run([] { signup(); });
  } catch (const keys_ran_out&) {
  }
  hang_up_fake_line();
  return 0;
}
