// Killing a program at a named stop point of the password module, as a
// crash or a hang-up would: "where" stops at the first pass, "where:n" at
// the n-th. Used by the crash tests in a child process, and by the test
// program kobble-test from the environment.
#pragma once
#include <string>

void stop_at(const std::string& stop);
