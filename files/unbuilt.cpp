// The files section as it answers while it is not built: the file-name
// rule is in force, plain directory changes, and the rest is not
// available. Building the module replaces this file (see files/files.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "core/call_state.h"
#include "files/files.h"
#include "term/term_io.h"

namespace {

bool is_device(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0) return S_ISCHR(st.st_mode);
  return stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The files section's rule: no paths outside sysop status, a small set of
// characters, no devices.
bool filename_ok(const std::string& name) {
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

void files_command() { term_printf("\nThat command is not available yet.\n"); }

bool send_file(const std::string&) { return false; }
bool receive_file(const std::string&) { return false; }
void download_file(const std::string&) { term_printf("\nThat command is not available yet.\n"); }

void list_files(const std::string&, long) { term_printf("The files section is not available on this system yet.\n"); }

int area_enter(const std::string& path) {
  if (chdir(path.c_str()) == 0) return 0;
  term_printf("No such directory.\n");
  return -1;
}

bool check_filename(const std::string& name) { return filename_ok(name); }
