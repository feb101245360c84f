/*
 * Finds a path whose last component may differ in letter case: stat tries the exact path first,
 * then the directory is listed and the first case-insensitive match is used.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

bool file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string file_in_any_case(const std::string& path) {
  if (file_exists(path)) return path;
  size_t slash = path.rfind('/');
  // The directory part keeps its slash: "" for a bare name, "/" at the root.
  std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(prefix.size());
  DIR* d = opendir(prefix.empty() ? "." : prefix.c_str());
  // An unreadable directory, or no match, gives back the path unchanged.
  if (!d) return path;
  std::string found = path;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = prefix + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}
