// Templates: prompts, the status bar, From lines, forum titles and many
// configurable texts are text with %-escapes (values of the call, the
// account, the current forum and the system) and "^", which switches
// inverse video. expand_text shows a template or stores it.
#pragma once
#include <string>

// The text of %i: the current command word in upper case, or whatever text
// a command puts there before expanding.
extern std::string expand_argument;

// Without a buffer the result is shown character by character and the
// return value is the last key term_putc reported (a caller interrupting
// the prompt). With a buffer it is emptied and the result stored there;
// "^" still switches inverse video at once, and %C, %Z and %j are shown
// directly, never stored.
int expand_text(const std::string& templ, std::string* buffer = nullptr);
// The expansion of a template as text (expand_text with a buffer).
std::string expanded(const std::string& templ);
