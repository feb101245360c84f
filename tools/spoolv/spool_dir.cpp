// Directory search over the UUCP spool; see spool_dir.h.

#include "tools/spoolv/spool_dir.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/file_names.h"
#include "platform/text.h"

std::string system_dir_name(const std::string& system) {
  std::string name = to_lower(system.substr(0, 8));
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::vector<std::string> file_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    struct stat st;
    std::string path = dir + "/" + e->d_name;
    // Like a DOS file search: everything but directories, even an entry
    // that cannot be examined (its open fails later and is reported).
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string find_entry(const std::string& dir, const std::string& name) {
  if (name.empty()) return {};
  std::string path = dir + "/" + name;
  // Only an entry of dir itself is looked up without regard to case.
  std::string found = name.find('/') == std::string::npos ? file_in_any_case(path) : path;
  if (found != path) return found.substr(dir.size() + 1);
  return file_exists(path) ? name : std::string();
}

bool has_extension(const std::string& name, const char* ext) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && strcasecmp(name.c_str() + dot + 1, ext) == 0;
}

bool has_stem(const std::string& name, const std::string& stem) {
  if (strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0) return false;
  return name.size() == stem.size() || name[stem.size()] == '.';
}
