/*
 * Arms one named stop point: the password module's seam counts each pass through that place and
 * raises SIGKILL on the chosen pass, as "where:n" asks.
 */
#include "tests/support/stop_point.h"

#include <csignal>
#include <cstdlib>

#include "accounts/pwfile.h"

namespace {

std::string stop_name;
int stop_pass = 1;
int passed = 0;

void stop_here(const char* where) {
  if (stop_name == where && ++passed == stop_pass) raise(SIGKILL);
}

}  // namespace

void stop_at(const std::string& stop) {
  size_t colon = stop.find(':');
  stop_name = stop.substr(0, colon);
  stop_pass = colon == std::string::npos ? 1 : atoi(stop.c_str() + colon + 1);
  passed = 0;
  pw_stop_seam = stop_here;
}
