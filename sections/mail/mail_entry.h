// One entry of a mailbox index ("mailbox.i"): 36 bytes, the letter's
// offset and length in the data file as signed 32-bit little-endian
// numbers, then 28 zero bytes; and the separator of four bytes 0x01 that
// stands before, between and after the letters of the data file. The BBS
// and ltrpack both write these.
#pragma once
#include <cstdint>
#include <cstring>

constexpr size_t mail_entry_size = 36;
constexpr char mail_separator[4] = {1, 1, 1, 1};

struct mail_entry {
  int32_t offset = 0;
  int32_t length = 0;
};

inline void encode_entry(const mail_entry& e, unsigned char out[mail_entry_size]) {
  memset(out, 0, mail_entry_size);
  uint32_t fields[2] = {static_cast<uint32_t>(e.offset), static_cast<uint32_t>(e.length)};
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 4; ++i) out[4 * f + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
}

inline mail_entry decode_entry(const unsigned char in[mail_entry_size]) {
  uint32_t fields[2] = {0, 0};
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 4; ++i) fields[f] |= static_cast<uint32_t>(in[4 * f + i]) << (8 * i);
  return {static_cast<int32_t>(fields[0]), static_cast<int32_t>(fields[1])};
}
