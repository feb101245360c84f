// Handing the message being written on as a draft.
#include "editor/draft.h"

#include "editor/linebuffer.h"

draft take_draft() {
  draft d;
  d.headers = headertable;
  d.body = msgsource{linebuffer.in_file, linebuffer.work_file, 0, 0};
  if (!linebuffer.in_file) d.lines = linebuffer.lines;
  return d;
}

header_table read_header_table(const msgsource& s) {
  header_table shown = headertable;
  read_headers(s);
  header_table read = headertable;
  headertable = shown;
  return read;
}
