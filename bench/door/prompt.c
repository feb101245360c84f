/* The bare server's program for the burst benchmark: says the login prompt
   and waits until the caller hangs up, as a login prompt does. */
#include <unistd.h>

int main(void) {
  static const char prompt[] = "Login or NEW: ";
  char buf[512];
  if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
