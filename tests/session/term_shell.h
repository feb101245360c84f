// A bare command loop for the session tests of the terminal: the test
// program kobble-termtest runs it in a "local" call in place of the login.
#pragma once

[[noreturn]] void term_test_shell();
