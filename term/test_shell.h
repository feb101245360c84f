// A bare command loop for the session tests of the terminal, run in a call
// on the local console in place of the login when the environment variable
// KOBBLE_TEST_SHELL is set as the program starts. Callers have no way to
// reach it: nothing typed or configured turns it on.
#pragma once

[[noreturn]] void term_test_shell();
