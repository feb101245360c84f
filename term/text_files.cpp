#include "term/text_files.h"

#include <cstdio>

#include "core/settings.h"
#include "term/term_io.h"

bool show_text(const char* name) {
  FILE* f = fopen((conf.paths.text + "/" + name).c_str(), "r");
  if (!f) return false;
  int c;
  while ((c = getc(f)) != EOF) term_putc(c);
  fclose(f);
  fflush(stdout);
  return true;
}
