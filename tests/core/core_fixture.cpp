/*
 * Builds a scratch system tree in a new mkdtemp directory under /tmp, with starting data, password
 * and index files, and removes the whole tree on destruction. Tests change files through read and
 * write relative to root, and call load to rewrite the static file and run start-up's settings
 * steps.
 */
#include "core_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/settings.h"

temp_system::temp_system() {
  char tmpl[] = "/tmp/kobble-core-XXXXXX";
  root = mkdtemp(tmpl);
  for (const char* d : {"admin", "system", "text", "users"}) mkdir((root + "/" + d).c_str(), 0755);
  write("system/data", "100\n7\nsomeone (Some One)\n");
  // The header, the 0x1a byte and the zeros make the file exactly 1024 bytes.
  write("admin/password", std::string("Kobble Password File V2\n\x1a") + std::string(1024 - 25, '\0'));
  write("admin/index", std::string(162, '\0'));
  static_path = root + "/static";
}

temp_system::~temp_system() { std::filesystem::remove_all(root); }

void temp_system::write_static(const std::string& extra, bool with_required) {
  std::string text;
  if (with_required) text = "kobble: " + root + "\nuser: " + root + "/users\nforums: local\nnode: testbox\n";
  write("static", text + extra);
}

void temp_system::load(const std::string& extra) {
  write_static(extra);
  read_static_file(static_path);
  derive_settings();
}

// A file that cannot be opened reads as an empty string.
std::string temp_system::read(const std::string& relative) const {
  std::ifstream in(root + "/" + relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void temp_system::write(const std::string& relative, const std::string& content) const {
  std::ofstream out(root + "/" + relative, std::ios::binary | std::ios::trunc);
  out << content;
}
