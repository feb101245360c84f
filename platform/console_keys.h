// The keys of the local keyboard as the PC BIOS reports them: the character
// code for an ordinary key, the scan code times 256 for an extended key
// (function keys, Alt-letters, Home, End, the arrows). A terminal sends
// escape sequences and UTF-8 instead; the decoder turns those bytes back
// into these key codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace key {
constexpr int f1 = 0x3B00, f2 = 0x3C00, f3 = 0x3D00, f4 = 0x3E00, f5 = 0x3F00;
constexpr int f6 = 0x4000, f7 = 0x4100, f8 = 0x4200, f9 = 0x4300, f10 = 0x4400;
constexpr int f11 = 0x8500, f12 = 0x8600;
constexpr int home = 0x4700, up = 0x4800, page_up = 0x4900, left = 0x4B00, right = 0x4D00;
constexpr int end = 0x4F00, down = 0x5000, page_down = 0x5100, insert = 0x5200, del = 0x5300;
constexpr int back_tab = 0x0F00;
constexpr int escape = 27;
}  // namespace key

// The Alt scan code of a letter or digit ("Alt-Q" is 0x1000); 0 for none.
int alt_key(unsigned char c);

// A lone ESC is a key of its own when nothing follows it within this time.
constexpr int64_t lone_escape_hundredths = 5;

struct key_decoder {
  bool utf8 = false;    // the terminal sends UTF-8: decode it to code page 437
  std::string pending;  // the start of a sequence not yet complete
  int64_t pending_since = 0;
};

// Decode bytes received at time now (hundredths); complete keys are appended
// to keys. Sequences the PC has no key for are swallowed.
void decode_keys(key_decoder& d, const unsigned char* bytes, size_t n, int64_t now, std::vector<int>& keys);

// Called while no byte arrives: a sequence that stayed incomplete for
// lone_escape_hundredths gives up (an ESC alone becomes the ESC key).
void expire_keys(key_decoder& d, int64_t now, std::vector<int>& keys);
