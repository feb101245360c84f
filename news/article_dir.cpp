// Listing forum directories, with the listings kept while they are valid.
#include "news/article_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <unordered_map>

namespace {

// A kept listing: the directory's device, inode and modification time when it was listed, and
// whether that listing may be reused; numbers are ascending and unique.
struct listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool trusted = false;
  std::vector<long> numbers;
};

// Keyed by the path as given; a new path arriving when listings_kept paths are held drops every
// entry at once.
std::unordered_map<std::string, listing> listings;
constexpr size_t listings_kept = 1024;
// A directory changed less than this long before it was listed may change
// again without its time moving (coarse or 2-second file system clocks).
constexpr time_t racy_seconds = 2;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// DT_LNK and DT_UNKNOWN are settled by fstatat, which follows links, so a link to a regular file
// counts.
bool plain_entry(int dir_fd, const dirent* e) {
  switch (e->d_type) {
    case DT_REG: return true;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st{};
      return fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    default: return false;
  }
}

// An unreadable directory leaves out empty; duplicates are removed because "12" and "12.old" both
// give 12.
void list_directory(const std::string& dir, std::vector<long>& out) {
  out.clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    long n = article_number_of(e->d_name);
    if (n != 0 && plain_entry(dirfd(d), e)) out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

// "12.old" gives 12, "x12" gives 0, and "3000000000" gives 0 because the 64-bit sum passes
// INT32_MAX.
long article_number_of(const char* name) {
  if (*name < '0' || *name > '9') return 0;
  int64_t n = 0;
  for (; *name >= '0' && *name <= '9'; ++name) {
    n = n * 10 + (*name - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<long>(n);
}

bool article_file_exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The reference points into listings and ends when that entry is erased or the map is cleared; a
// listing that is not trusted is taken again on every call.
const std::vector<long>& article_numbers(const std::string& dir) {
  static const std::vector<long> none;
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings.erase(dir);
    return none;
  }
  auto found = listings.find(dir);
  if (found != listings.end()) {
    const listing& l = found->second;
    if (l.trusted && l.dev == st.st_dev && l.ino == st.st_ino && same_time(l.mtime, st.st_mtim)) return l.numbers;
  } else if (listings.size() >= listings_kept) {
    listings.clear();
  }
  timespec listed_at{};
  clock_gettime(CLOCK_REALTIME, &listed_at);
  listing& l = listings[dir];
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  // With the directory changed at 100 s, a listing taken at 102 s is not trusted (2 is not more
  // than 2), while one taken at 103 s is.
  l.trusted = listed_at.tv_sec - st.st_mtim.tv_sec > racy_seconds;
  list_directory(dir, l.numbers);
  return l.numbers;
}

void forget_article_listings() { listings.clear(); }
