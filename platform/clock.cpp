#include "platform/clock.h"

#include <ctime>

namespace {
// The time a test sets in place of the host's (0: the host's); every
// module reads this one clock.
int64_t fake_time = 0;
}  // namespace

int64_t platform_time() { return fake_time ? fake_time : static_cast<int64_t>(time(nullptr)); }
void set_fake_time(int64_t t) { fake_time = t; }
void clear_fake_time() { fake_time = 0; }

int64_t platform_hundredths() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}
