#include "platform/notice.h"

#include <cstdarg>
#include <cstdio>

#include "platform/program_exit.h"
#include "platform/text.h"

int fail_exit_code = 100;

namespace {
void stdout_sink(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}
// A hook: where notices go (the console before a call, then the caller).
notice_sink current_sink = stdout_sink;
}  // namespace

void set_notice_sink(notice_sink sink) { current_sink = sink ? sink : stdout_sink; }

void notice(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = string_vprintf(fmt, ap);
  va_end(ap);
  current_sink(text);
}
