// Terminal keys decoded into the PC's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_keys.h"

namespace {

// Each call builds a fresh decoder, so no half-read sequence carries over from one table row to
// the next. All bytes arrive at time `now`. expire_keys then runs exactly lone_escape_hundredths
// later. That flush is what turns a trailing ESC, or an unfinished sequence, into its raw keys:
// without it, "lone escape" would yield nothing.
std::vector<int> decode(const std::string& bytes, bool utf8 = false, int64_t now = 100) {
  key_decoder d;
  d.utf8 = utf8;
  std::vector<int> keys;
  // The decoder takes unsigned bytes, so values above 0x7F, such as 0xe9, reach it as positive
  // numbers rather than negative chars.
  decode_keys(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), now, keys);
  // EscapeWaitsBrieflyForTheRest shows that this exact moment, and not before, releases a waiting
  // ESC.
  expire_keys(d, now + lone_escape_hundredths, keys);
  return keys;
}

TEST(ConsoleKeys, Sequences) {
  struct row {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  // Each row is decoded on its own. A row may hold several sequences back to back, so the decoder
  // must resync after each final byte. The Alt rows give codes whose low byte is zero, and an
  // upper-case letter is accepted as well as lower case.
  const row rows[] = {
      {"plain", "ab\r", {'a', 'b', '\r'}},
      {"F1 xterm", "\x1bOP", {key::f1}},
      {"F1 vt220", "\x1b[11~", {key::f1}},
      {"F1 linux", "\x1b[[A", {key::f1}},
      {"F5", "\x1b[15~", {key::f5}},
      {"F6..F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {key::f6, key::f7, key::f8, key::f9, key::f10}},
      {"arrows", "\x1b[A\x1b[B\x1bOC\x1b[D", {key::up, key::down, key::right, key::left}},
      {"home and end", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", {key::home, key::end, key::home, key::end, key::home}},
      {"modified arrow", "\x1b[1;5A", {key::up}},
      {"Alt letters",
       "\x1bq\x1bT\x1b"
       "c\x1bv",
       {0x1000, 0x1400, 0x2E00, 0x2F00}},
      {"unknown sequence swallowed", "x\x1b[99~y\x1b[5;3z", {'x', 'y'}},
      {"lone escape", "\x1b", {27}},
      {"escape escape", "\x1b\x1b", {27, 27}},
      {"escape then punctuation", "\x1b!", {27, '!'}},
      {"NUL is no key", std::string("a\0b", 3), {'a', 'b'}},
      {"8-bit bytes pass", "\xe9", {0xe9}},
  };
  for (const row& r : rows) {
    // Names the failing row, since every row shares one EXPECT line.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(decode(r.bytes), r.keys);
  }
}

// In UTF-8 mode whole code points are mapped to the PC's characters. For example, C3 A9 (é)
// becomes the single key 0x82, while c, a and f pass unchanged.
TEST(ConsoleKeys, Utf8BecomesCodePage437) {
  EXPECT_EQ(decode("caf\xc3\xa9", true), (std::vector<int>{'c', 'a', 'f', 0x82}));
  // What the PC has no character for, or only a control code (the smiley
  // at 1), is a question mark: typed text never acts as a control key.
  EXPECT_EQ(decode("\xe2\x82\xac", true), std::vector<int>{'?'});
  EXPECT_EQ(decode("\xe2\x98\xba\r", true), (std::vector<int>{'?', '\r'}));
  // C3 expects a continuation byte but gets 0D. The broken character becomes '?', and the 0D that
  // broke it is still decoded as a carriage return rather than lost.
  EXPECT_EQ(decode("\xc3\x0d", true), (std::vector<int>{'?', '\r'}));  // a broken sequence
  EXPECT_EQ(decode("\x80x", true), std::vector<int>{'x'});             // a stray byte is dropped
}

// The key_decoder keeps a partial sequence between decode_keys calls. With no expire_keys in
// between, the second read completes ESC [ 1 5 ~ into one F5.
TEST(ConsoleKeys, SequenceSplitAcrossReads) {
  key_decoder d;
  std::vector<int> keys;
  decode_keys(d, reinterpret_cast<const unsigned char*>("\x1b["), 2, 100, keys);
  // Nothing is emitted while ESC [ might still become a sequence.
  EXPECT_TRUE(keys.empty());
  decode_keys(d, reinterpret_cast<const unsigned char*>("15~"), 3, 101, keys);
  EXPECT_EQ(keys, std::vector<int>{key::f5});
}

TEST(ConsoleKeys, EscapeWaitsBrieflyForTheRest) {
  key_decoder d;
  std::vector<int> keys;
  decode_keys(d, reinterpret_cast<const unsigned char*>("\x1b"), 1, 100, keys);
  // 102 is only two hundredths after the ESC, inside the waiting window.
  expire_keys(d, 102, keys);
  EXPECT_TRUE(keys.empty());  // not yet: a sequence may follow
  expire_keys(d, 100 + lone_escape_hundredths, keys);
  EXPECT_EQ(keys, std::vector<int>{27});

  keys.clear();
  decode_keys(d, reinterpret_cast<const unsigned char*>("\x1b["), 2, 200, keys);
  // 300 is a full second later. The unfinished ESC [ comes out as its two typed keys, 27 and '['.
  expire_keys(d, 300, keys);  // ESC [ that never ended: the keys as typed
  EXPECT_EQ(keys, (std::vector<int>{27, '['}));
}

// Here 102 bytes arrive with no final character. The decoder empties its pending buffer instead of
// growing it without bound.
TEST(ConsoleKeys, EndlessSequenceIsDropped) {
  key_decoder d;
  std::vector<int> keys;
  std::string junk = "\x1b[" + std::string(100, '1');  // no final character ever comes
  decode_keys(d, reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), 100, keys);
  EXPECT_TRUE(d.pending.empty());
  decode_keys(d, reinterpret_cast<const unsigned char*>("ok"), 2, 100, keys);
  // The keys vector is shared across both calls. Equality with just 'o','k' proves the dropped
  // junk produced no keys at all, and that the decoder works normally afterwards.
  EXPECT_EQ(keys, (std::vector<int>{'o', 'k'}));
}

}  // namespace
