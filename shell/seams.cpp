// The defaults behind shell/seams.h: the terminal's expander, line input,
// menus and status line, and the command interpreter's dispatch. The
// file-name check of the files section is a stand-in here until that
// module exists.
#include "shell/seams.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "core/call.h"
#include "shell/interpreter.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

namespace {

bool is_device(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return S_ISCHR(st.st_mode);
  return stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The files section's rule: no paths outside sysop status, a small set of
// characters, no devices.
bool plain_check_filename(const std::string& name) {
  bool sysop = call.sysop_mode;
  if (!sysop && (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)) {
    term_printf("Illegal filename.\n");
    return false;
  }
  const char* extra = sysop ? " *_-./\\@:" : " *_-./\\";
  for (unsigned char c : name) {
    if (!isalnum(c) && !strchr(extra, c)) {
      term_printf("Illegal character in filename.\n");
      return false;
    }
  }
  if (!sysop && !name.empty() && is_device(name)) {
    term_printf("That is a device.\n");
    return false;
  }
  return true;
}

}  // namespace

void set_argument_text(const std::string& text) { expand_argument = text; }
const std::string& argument_text() { return expand_argument; }

shell_seams shell_seam = {expanded, typed_answer, show_menu, plain_check_filename, dispatch, status_line};
child_line_hooks child_hooks;
