// The password file and its index as pwkeep and the BBS read them: a
// record decoded and encoded again, an index node decoded, and the whole
// input as an index file searched and walked (a damaged tree must neither
// loop nor read out of bounds).
#include <cstring>
#include <string>

#include "accounts/pwfile.h"
#include "base/settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_pw_tool_mode(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t record[pwrec_size] = {};
  memcpy(record, data, size < sizeof record ? size : sizeof record);
  pwrec rec;
  decode_pwrec(record, rec);
  encode_pwrec(rec, record);

  uint8_t raw[pwnode_size] = {};
  memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  pwnode node;
  decode_pwnode(raw, node);
  pwnode_leaves(node);

  conf.paths.index = fuzz::write_file("index", data, size);
  conf.paths.password = fuzz::write_file("password", data, size);
  fuzz::run([] {
    for (const char* name : {"guest", "default", "zzzzzzzzzzz", "a"}) {
      std::string key = name;
      findpw(key);
    }
    int visits = 0;
    walkpw_keys([&visits](const std::string&, int) { return ++visits > 100000; });
    loadpw(1);
  });
  return 0;
}
