// The platform's clock. Tests set a fake time; everything else reads the
// real one. Internally times are 64-bit; on disk they are 32-bit unsigned
// (see to_disk_time / from_disk_time) so that dates after 2038 survive.
#pragma once
#include <cstdint>

int64_t platform_time();
void set_fake_time(int64_t t);  // 0 goes back to the real clock
void clear_fake_time();

// Hundredths of a second on a monotonic clock, for waits and timeouts.
int64_t platform_hundredths();

inline uint32_t to_disk_time(int64_t t) { return static_cast<uint32_t>(t); }
inline int64_t from_disk_time(uint32_t t) { return static_cast<int64_t>(t); }
