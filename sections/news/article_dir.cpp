// Listing forum directories, with the listings kept while they are valid:
// in memory, on disk for the next call, kept current by every node's own
// postings and cancels, and brought up to date by looking above the
// highest number when the news transport has added articles.
#include "sections/news/article_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "base/settings.h"
#include "platform/file_share.h"

namespace {

struct listing {
  dir_stamp stamp;
  bool trusted = false;  // tells what was there when the stamp was taken
  article_set numbers;
};

// The article numbers of each forum directory, listed once and kept
// between commands (the forum walk visits every forum).
std::unordered_map<std::string, listing> listings;
constexpr size_t listings_kept = 1024;
// File systems that keep whole seconds (or two of them) may change a
// directory again within that time without its time moving.
constexpr time_t racy_seconds = 2;
// How far above the highest number a change of our own looks for what
// other nodes posted meanwhile; beyond that the directory is listed.
constexpr long posted_meanwhile_max = 4096;
constexpr char listing_magic[] = "kobble article listing 2";

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The stamp of a directory; false when it is missing or not a directory.
bool stamp_of(const std::string& dir, dir_stamp& out) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.mtime = st.st_mtim;
  out.ctime = st.st_ctim;
  return true;
}

bool plain_entry(int dir_fd, const dirent* e) {
  switch (e->d_type) {
    case DT_REG: return true;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st {};
      return fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    default: return false;
  }
}

void list_directory(const std::string& dir, article_set& out) {
  std::vector<long> numbers;
  DIR* d = opendir(dir.c_str());
  if (d) {
    while (const dirent* e = readdir(d)) {
      long n = article_number_of(e->d_name);
      if (n != 0 && plain_entry(dirfd(d), e)) numbers.push_back(n);
    }
    closedir(d);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  out.assign(numbers);
}

// --- listings on disk ---
//
// "<system>/listings/<dev>-<inode>": the magic line, the directory's stamp
// ("dev inode mtime.s mtime.ns ctime.s ctime.ns"), one run per line
// ("first last"), and "end" with a check of all before it. Each save
// overwrites the file in place: replacing it by a rename makes the file
// system write the new copy out before the rename (ext4 does, to protect
// programs that rename without syncing), which costs a posting
// milliseconds. A reader that meets a save half done, or two saves mixed,
// finds the check wrong and lists the directory instead; what follows the
// end line (left by a longer earlier save) is not read.

std::string saved_listing_path(const dir_stamp& s) {
  if (conf.paths.system.empty()) return "";
  char name[64];
  snprintf(name, sizeof name, "/%jx-%jx", static_cast<uintmax_t>(s.dev), static_cast<uintmax_t>(s.ino));
  return conf.paths.system + "/listings" + name;
}

uint64_t check_of(const char* p, size_t n) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  return h;
}

// The saved listing of the directory `now` stands for (same device and
// inode), whatever its stamp says.
bool load_saved_listing(const dir_stamp& now, listing& out) {
  std::string path = saved_listing_path(now);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[8192];
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0 && text.size() < (size_t{1} << 26))
    text.append(buf, static_cast<size_t>(got));
  close(fd);
  size_t end = text.find("\nend ");
  if (end == std::string::npos || text.compare(0, sizeof listing_magic - 1, listing_magic) != 0) return false;
  unsigned long long check = 0;
  if (sscanf(text.c_str() + end + 5, "%llx", &check) != 1 || check != check_of(text.data(), end + 1)) return false;
  text.resize(end + 1);
  const char* p = text.c_str() + sizeof listing_magic - 1;
  uintmax_t dev = 0, ino = 0;
  long long ms = 0, mns = 0, cs = 0, cns = 0;
  int used = 0;
  if (sscanf(p, "%ju %ju %lld %lld %lld %lld%n", &dev, &ino, &ms, &mns, &cs, &cns, &used) != 6) return false;
  p += used;
  dir_stamp saved;
  saved.dev = static_cast<dev_t>(dev);
  saved.ino = static_cast<ino_t>(ino);
  saved.mtime = {static_cast<time_t>(ms), static_cast<long>(mns)};
  saved.ctime = {static_cast<time_t>(cs), static_cast<long>(cns)};
  if (saved.dev != now.dev || saved.ino != now.ino) return false;
  article_set numbers;
  long first = 0, last = 0, previous = 0;
  while (sscanf(p, "%ld %ld%n", &first, &last, &used) == 2) {
    if (first <= previous || last < first) return false;  // damaged: list the directory instead
    numbers.runs.emplace_back(first, last);
    previous = last;
    p += used;
  }
  out.stamp = saved;
  out.trusted = true;
  out.numbers = std::move(numbers);
  return true;
}

// A failure to save only costs the next call a listing.
void save_listing(const listing& l) {
  std::string path = saved_listing_path(l.stamp);
  if (path.empty()) return;
  std::string text = listing_magic;
  char line[160];
  snprintf(line, sizeof line, "\n%ju %ju %lld %lld %lld %lld\n", static_cast<uintmax_t>(l.stamp.dev),
           static_cast<uintmax_t>(l.stamp.ino), static_cast<long long>(l.stamp.mtime.tv_sec),
           static_cast<long long>(l.stamp.mtime.tv_nsec), static_cast<long long>(l.stamp.ctime.tv_sec),
           static_cast<long long>(l.stamp.ctime.tv_nsec));
  text += line;
  for (const auto& [first, last] : l.numbers.runs) {
    snprintf(line, sizeof line, "%ld %ld\n", first, last);
    text += line;
  }
  snprintf(line, sizeof line, "end %016llx\n", static_cast<unsigned long long>(check_of(text.data(), text.size())));
  text += line;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    mkdir((conf.paths.system + "/listings").c_str(), 0777);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) return;
  // Never cut to nothing first: the new text goes over the old, and only
  // what a longer old one left beyond it is cut.
  if (pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size())) {
      int cut = ftruncate(fd, static_cast<off_t>(text.size()));
      (void)cut;  // the end line and its check still say where the listing ends
    }
  }
  close(fd);
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string file_of(const std::string& dir, long n) { return dir + "/" + std::to_string(n); }

// The plain file of article n, with its change time.
bool article_stat(const std::string& dir, long n, timespec* changed = nullptr) {
  struct stat st {};
  if (stat(file_of(dir, n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (changed) *changed = st.st_ctim;
  return true;
}

// Add the articles found at the numbers right above the highest; the
// change time of the last one found (zero when none was).
timespec add_above(const std::string& dir, listing& l) {
  timespec newest{};
  for (long n = l.numbers.high() + 1; n > 0 && n < INT32_MAX; ++n) {
    timespec changed{};
    if (!article_stat(dir, n, &changed)) break;
    l.numbers.add(n);
    if (later(changed, newest)) newest = changed;
  }
  return newest;
}

// A kept listing whose directory has changed since: true when the change
// is accounted for by articles added above the highest (the listing then
// holds them and carries the new stamp), false when the directory must be
// listed again.
bool catch_up(const std::string& dir, listing& l, const dir_stamp& now) {
  if (l.numbers.empty() || !article_stat(dir, l.numbers.low()) || !article_stat(dir, l.numbers.high())) return false;
  timespec newest = add_above(dir, l);
  if (newest.tv_sec == 0 && newest.tv_nsec == 0) return false;  // nothing new at the top: a change elsewhere
  if (later(now.mtime, newest)) return false;                   // the directory changed after the last of them
  l.stamp = now;
  return true;
}

// A listing true at a stamp taken after `clock` (the coarse clock the file
// system stamps with) is trusted when every later change must move the
// directory's times: the tick of its last change is over.
bool tick_over(const timespec& clock, const dir_stamp& s) {
  if (s.mtime.tv_nsec == 0) return clock.tv_sec - s.mtime.tv_sec > racy_seconds;
  return later(clock, s.mtime);
}

// List the directory; the listing carries the stamp it is true at.
void full_listing(const std::string& dir, listing& l) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    dir_stamp before, after;
    if (!stamp_of(dir, before)) break;
    list_directory(dir, l.numbers);
    if (!stamp_of(dir, after)) break;
    l.stamp = after;
    l.trusted = before == after && tick_over(clock, after);
    if (before == after) break;  // else changed while being listed: again
  }
  if (l.trusted) save_listing(l);
}

listing& slot_for(const std::string& dir) {
  if (listings.size() >= listings_kept && !listings.count(dir)) listings.clear();
  return listings[dir];
}

}  // namespace

bool dir_stamp::operator==(const dir_stamp& o) const {
  return dev == o.dev && ino == o.ino && same_time(mtime, o.mtime) && same_time(ctime, o.ctime);
}

// --- article_set ---

bool article_set::contains(long n) const {
  auto it = std::upper_bound(runs.begin(), runs.end(), n, [](long v, const auto& r) { return v < r.first; });
  return it != runs.begin() && n <= (it - 1)->second;
}

long article_set::after(long n) const {
  // The first run that ends after n.
  auto it = std::upper_bound(runs.begin(), runs.end(), n, [](long v, const auto& r) { return v < r.second; });
  if (it == runs.end()) return 0;
  return std::max(it->first, n + 1);
}

long article_set::before(long n) const {
  // The last run that starts before n.
  auto it = std::lower_bound(runs.begin(), runs.end(), n, [](const auto& r, long v) { return r.first < v; });
  if (it == runs.begin()) return 0;
  --it;
  return std::min(it->second, n - 1);
}

long article_set::count() const {
  long total = 0;
  for (const auto& [first, last] : runs) total += last - first + 1;
  return total;
}

long article_set::count_between(long first, long last) const {
  long total = 0;
  for (const auto& [a, b] : runs) {
    long from = std::max(a, first), to = std::min(b, last);
    if (from <= to) total += to - from + 1;
  }
  return total;
}

std::vector<long> article_set::numbers() const {
  std::vector<long> out;
  for (const auto& [first, last] : runs)
    for (long n = first; n <= last; ++n) out.push_back(n);
  return out;
}

void article_set::assign(const std::vector<long>& sorted) {
  runs.clear();
  for (long n : sorted) {
    if (!runs.empty() && runs.back().second + 1 == n)
      runs.back().second = n;
    else
      runs.emplace_back(n, n);
  }
}

void article_set::add(long n) {
  if (n <= 0 || contains(n)) return;
  auto it = std::upper_bound(runs.begin(), runs.end(), n, [](long v, const auto& r) { return v < r.first; });
  bool joins_left = it != runs.begin() && (it - 1)->second + 1 == n;
  bool joins_right = it != runs.end() && it->first == n + 1;
  if (joins_left && joins_right) {
    (it - 1)->second = it->second;
    runs.erase(it);
  } else if (joins_left) {
    (it - 1)->second = n;
  } else if (joins_right) {
    it->first = n;
  } else {
    runs.insert(it, {n, n});
  }
}

void article_set::remove_through(long n) {
  auto it = runs.begin();
  while (it != runs.end() && it->second <= n) ++it;
  runs.erase(runs.begin(), it);
  if (!runs.empty() && runs.front().first <= n) runs.front().first = n + 1;
}

void article_set::remove(long n) {
  auto it = std::upper_bound(runs.begin(), runs.end(), n, [](long v, const auto& r) { return v < r.first; });
  if (it == runs.begin() || (it - 1)->second < n) return;
  --it;
  if (it->first == n && it->second == n) {
    runs.erase(it);
  } else if (it->first == n) {
    it->first = n + 1;
  } else if (it->second == n) {
    it->second = n - 1;
  } else {
    long last = it->second;
    it->second = n - 1;
    runs.insert(it + 1, {n + 1, last});
  }
}

// --- listings ---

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
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const article_set& article_listing(const std::string& dir) {
  static const article_set none;
  dir_stamp now;
  if (!stamp_of(dir, now)) {
    listings.erase(dir);
    return none;
  }
  listing& l = slot_for(dir);
  if (!(l.trusted && l.stamp == now)) {
    // Another node's change was saved with it; the saved listing is the
    // base to catch up from when it is more recent than ours.
    listing saved;
    if (load_saved_listing(now, saved) &&
        (saved.stamp == now || !l.trusted || later(saved.stamp.ctime, l.stamp.ctime)))
      l = std::move(saved);
    if (!(l.trusted && l.stamp == now)) {
      if (l.trusted && catch_up(dir, l, now))
        save_listing(l);
      else
        full_listing(dir, l);
      return l.numbers;
    }
  }
  // Numbers added at the top within the tick of the stamp.
  timespec newest = add_above(dir, l);
  if (newest.tv_sec != 0 || newest.tv_nsec != 0) save_listing(l);
  return l.numbers;
}

const article_set& article_listing_relisted(const std::string& dir) {
  dir_stamp now;
  if (!stamp_of(dir, now)) return article_listing(dir);
  listing& l = slot_for(dir);
  full_listing(dir, l);
  return l.numbers;
}

std::vector<long> article_numbers(const std::string& dir) { return article_listing(dir).numbers(); }

void forget_article_listings() { listings.clear(); }

article_change begin_article_change(const std::string& dir) {
  article_change change;
  change.dir = dir;
  const article_set& numbers = article_listing(dir);
  auto found = listings.find(dir);
  change.known = found != listings.end() && found->second.trusted;
  change.high_before = numbers.high();
  return change;
}

bool end_article_change(const article_change& change, long added, long removed_through, long removed) {
  auto found = listings.find(change.dir);
  if (found == listings.end() || !change.known || !found->second.trusted) return false;
  listing& l = found->second;
  if (removed_through > 0) l.numbers.remove_through(removed_through);
  if (removed > 0) l.numbers.remove(removed);
  // Other nodes posting at the same moment took the numbers between the
  // highest we knew and ours.
  if (added > 0 && added - change.high_before > posted_meanwhile_max) {
    l.trusted = false;
    return false;
  }
  for (long n = change.high_before + 1; n < added; ++n)
    if (article_stat(change.dir, n)) l.numbers.add(n);
  if (added > 0) l.numbers.add(added);
  add_above(change.dir, l);
  if (!stamp_of(change.dir, l.stamp)) {
    l.trusted = false;
    return false;
  }
  save_listing(l);
  return true;
}
