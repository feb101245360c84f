// Messages the lower layers must show on the screen (and to the caller when
// one is connected) before the terminal layer is up, or without knowing about
// it: lock retries, fatal start-up errors. app/wiring.cpp makes the terminal
// the sink once the console is open; until then notices go to standard
// output.
#pragma once
#include <string>

using notice_sink = void (*)(const std::string& text);

void set_notice_sink(notice_sink sink);
void notice(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
