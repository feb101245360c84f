// The line buffer shared by the editor, quoting and signatures.
#include "editor/linebuffer.h"

#include "base/call_state.h"
#include "base/settings.h"

// The text of the message being written: the editor fills it and takes a
// draft from it; one message is written at a time in a call.
line_buffer linebuffer;
namespace {
const bool linebuffer_resets = per_call_state(linebuffer);
}  // namespace

int line_buffer::capacity() const { return conf.buflines > 2 ? conf.buflines - 2 : 0; }

bool line_buffer::add(std::string text) { return insert(count() + 1, std::move(text)); }

bool line_buffer::insert(int i, std::string text) {
  if (full() || i < 1 || i > count() + 1) return false;
  if (text.size() > buffer_line_max) text.resize(buffer_line_max);
  lines.insert(lines.begin() + (i - 1), std::move(text));
  return true;
}

void line_buffer::remove(int first, int last) {
  if (first < 1 || last > count() || first > last) return;
  lines.erase(lines.begin() + (first - 1), lines.begin() + last);
}
