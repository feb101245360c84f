// Output to the local screen and the capture file. The caller's line joins
// this path when the serial driver is present.
#include "term/term_io.h"

#include <cstdarg>
#include <cstdio>

#include "core/log.h"
#include "platform/notice.h"

void term_putc(int c) {
  if (c == '\n') {
    putchar('\r');
    if (capture_file) putc('\r', capture_file);
  }
  putchar(c);
  if (capture_file) putc(c, capture_file);
}

void term_printf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  for (const char* p = buf; *p; ++p) term_putc(static_cast<unsigned char>(*p));
  fflush(stdout);
}

void clear_screen() {
  term_printf("\x1b[H\x1b[2J");
}

void term_reset_call_state() {}

namespace {
void notice_to_caller(const std::string& text) { term_printf("%s", text.c_str()); }
}  // namespace

void term_install_notices() { set_notice_sink(notice_to_caller); }
