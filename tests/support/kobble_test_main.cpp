// kobble-test: the BBS program with the test seams the whole-program tests
// need, set from the environment. The installed kobble reads none of
// these variables.
//   KOBBLE_TEST_STOP=where[:n]  kill the program at a stop point of the
//                               password module (tests/support/stop_point.h)
#include <cstdlib>

#include "app/startup.h"
#include "tests/support/stop_point.h"

int main(int argc, char** argv) {
  if (const char* stop = getenv("KOBBLE_TEST_STOP")) stop_at(stop);
  return kobble_main(argc, argv);
}
