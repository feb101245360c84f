// The single output and input path to the caller and the local screen.
#pragma once
#include <string>

void term_putc(int c);
void term_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clear_screen();

// Forget the terminal state of the previous call (word-wrap carry-over,
// case mode, echo override).
void term_reset_call_state();

// Make the terminal the sink of notices (lock retries, error reports), so
// they reach the caller too.
void term_install_notices();
