// A program for the session tests of the wait for a call: the real
// start-up and the real wait, on a clock that stands still at the time
// KOBBLE_TEST_CLOCK gives (seconds since 1970) and moves a minute on each
// Alt-Z at the console, so that a test sees the once-a-minute look at the
// schedule without waiting a minute.
#include <cstdlib>

#include "app/startup.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "line/modem.h"
#include "platform/clock.h"
#include "platform/console_keys.h"
#include "sections/events.h"

namespace {

int (*real_sysop_key)(int key) = nullptr;

int clock_key(int key) {
  if (key != alt_key('z')) return real_sysop_key(key);
  set_fake_time(platform_time() + 60);
  return key;
}

}  // namespace

int main() {
  const char* start = getenv("KOBBLE_TEST_CLOCK");
  if (!start || atoll(start) <= 0) return 2;
  return run_started([start] {
    set_fake_time(atoll(start));
    real_sysop_key = sysop_key_handler;
    sysop_key_handler = clock_key;
    // As a run without options does it.
    if (check_events()) return conf.cron;
    await_call();
    return 0;
  });
}
