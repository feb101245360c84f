// pwkeep's commands on the users' home directories: clean removes the
// directories of accounts that no longer exist, retire deletes old files.
//
// A home directory is named with the first 8 characters of the login name,
// so a directory belongs to an account when some key of the index starts
// with its name that way. Only real directories directly below the users'
// root are touched, never a symbolic link, and only files in them: nothing
// is followed out of the users' root.

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/clock.h"
#include "platform/text.h"
#include "tools/common/config.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

constexpr size_t home_name_length = 8;

// The entries of a directory, sorted, without "." and "..".
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool real_directory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The home directories below the users' root: real directories whose names
// do not begin with ".".
std::vector<std::string> home_directories() {
  const std::string& root = tool_conf.user;
  if (!real_directory(root)) {
    fail_system(1, root);
  }
  std::vector<std::string> homes;
  for (const std::string& name : entries(root))
    if (name[0] != '.' && real_directory(root + "/" + name)) homes.push_back(name);
  return homes;
}

// The home directory names of every account in the index.
std::set<std::string> account_homes() {
  std::set<std::string> homes;
  int result = walkpw_keys([&](const std::string& key, int) {
    homes.insert(to_lower(key.substr(0, home_name_length)));
    return 0;
  });
  // Without a readable index every directory would look orphaned.
  if (result < 0) fail(1, "pwkeep: Error %d\n", result);
  return homes;
}

// The DOS pattern "*.*" matched every name, dotted or not; otherwise the
// pattern's wildcards apply, without regard to case.
bool matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

}  // namespace

void cmd_clean(const args&) {
  printf("pwkeep: Removing directories from purged users\n");
  std::set<std::string> accounts = account_homes();
  int orphans = 0;
  for (const std::string& name : home_directories()) {
    if (strcasecmp(name.c_str(), "orphan") == 0) continue;
    std::string dir = tool_conf.user + "/" + name;
    if (!accounts.count(to_lower(name))) {
      printf("user \"%s\" no longer exists\n", name.c_str());
      for (const std::string& file : entries(dir)) {
        std::string path = dir + "/" + file;
        if (real_directory(path)) continue;
        if (unlink(path.c_str()) == 0)
          printf("  -> removed %s\n", path.c_str());
        else
          show_system_error(path);
      }
      ++orphans;
    }
    if (rmdir(dir.c_str()) == 0) printf("%s: directory empty, removed\n", dir.c_str());
  }
  if (orphans)
    printf("pwkeep: %d orphaned directories were found\n", orphans);
  else
    printf("pwkeep: No orphaned directories were found\n");
}

void cmd_retire(const args& a) {
  if (a.size() < 2) return;
  long days = atol(a[0].c_str());
  const std::string& pattern = a[1];
  int64_t now = platform_time();
  for (const std::string& name : home_directories()) {
    std::string dir = tool_conf.user + "/" + name;
    for (const std::string& file : entries(dir)) {
      if (!matches(pattern, file)) continue;
      std::string path = dir + "/" + file;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      long age = static_cast<long>((now - st.st_mtime) / 86400);
      if (now - st.st_mtime <= static_cast<int64_t>(days) * 86400) continue;
      if (unlink(path.c_str()) == 0)
        printf("%s -> %ld days old, deleted\n", path.c_str(), age);
      else
        show_system_error(path);
    }
    if (rmdir(dir.c_str()) == 0) printf("directory %s empty, removed\n", dir.c_str());
  }
}
