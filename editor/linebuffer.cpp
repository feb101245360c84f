// The line buffer shared by the editor, quoting and signatures.
#include "editor/linebuffer.h"

#include "core/settings.h"

line_buffer linebuffer;

int line_buffer::capacity() const { return conf.buflines > 2 ? conf.buflines - 2 : 0; }

bool line_buffer::add(std::string text) {
  if (full()) return false;
  if (text.size() > buffer_line_max) text.resize(buffer_line_max);
  lines.push_back(std::move(text));
  return true;
}
