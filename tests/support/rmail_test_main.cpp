// kobble-rmail-test: the incoming-mail program with the test seam the
// whole-program tests need, set from the environment. The installed
// kobble-rmail reads no such variable.
//   KOBBLE_RMAIL_WAIT=seconds   how long a letter waits for a held mailbox
//                               (20 seconds in kobble-rmail)
#include <cstdlib>

#include "sections/mail/incoming.h"
#include "tools/rmail/rmail.h"

int main(int argc, char** argv) {
  if (const char* wait = getenv("KOBBLE_RMAIL_WAIT")) incoming_hold_seconds = atoi(wait);
  return rmail_main(argc, argv);
}
