// The forum table: every local forum and newsgroup of the system, loaded
// once at start-up from the forum configuration files named by "forums",
// and the forum that is current in the call.
//
// The table has one head per configuration file, in the order of "forums";
// a head carries the running defaults of its file (set by FORUM and DEFAULT
// lines) and the forums of the file in file order. Nothing is added or
// removed after loading; only low, high and lastread change.
#pragma once
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "users/pwrec.h"

enum forum_type { forum_unknown = 0, forum_local = 1, forum_usenet = 2, forum_nntp = 3 };

enum forum_flag : unsigned {
  forum_fast = 1,    // a new-message scan skips it with one line when nothing is new
  forum_hush = 2,    // no "queued"/"sent" line after a network posting
  forum_new = 4,     // takes part in the new-message scan without a join file
  forum_solo = 8,    // cannot be crossposted into
  forum_expire = 16, // a LOCAL forum keeps every article (no "keep" limit)
};

struct forum {
  int anon = 10;  // lowest level class that may post anonymously
  int keep = 60;  // articles a LOCAL forum keeps; 0 = no limit
  int read = 0;   // access level needed to read
  int post = 1;   // access level needed to post
  int type = forum_local;
  unsigned flags = forum_new;
  std::string alias, name, dir, dist, group, mod;
  std::string title = "[Newsgroup %N]";
  std::string sig, spy, basedir, warn;
  std::vector<std::string> ask;
  long low = 0, high = 0;
  long lastread = 0;  // -1: not joined

  bool has(forum_flag f) const { return (flags & f) != 0; }
};

void* prefaulted_map(size_t bytes);
void prefaulted_unmap(void* p, size_t bytes);

// The forums of a large system take hundreds of kilobytes, all written at
// start-up: a large list gets its memory in one mapping made ready at
// once, instead of page by page as it is first written.
template <typename T>
struct prefaulted_allocator {
  using value_type = T;
  static constexpr size_t large = 64 * 1024;
  prefaulted_allocator() = default;
  template <typename U>
  prefaulted_allocator(const prefaulted_allocator<U>&) {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < large) return std::allocator<T>().allocate(n);
    void* p = prefaulted_map(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < large)
      std::allocator<T>().deallocate(p, n);
    else
      prefaulted_unmap(p, n * sizeof(T));
  }
  bool operator==(const prefaulted_allocator&) const { return true; }
};
struct forum_head {
  forum defaults;  // name: the configuration file's name
  std::vector<forum, prefaulted_allocator<forum>> forums;
};

extern std::vector<forum_head> forum_table;
extern forum* cur_forum;
extern forum_head* cur_head;

// Read every file of "forums" from the system directory; then an empty
// "general" becomes the first forum's name. Configuration errors print
// their message and end the program with the "fail" code.
void load_forums();
// Read one configuration file into a new head (exposed for tests).
void read_forum_file(const std::string& path, forum_head& head);
// Apply "/key=value" attributes to a record.
void apply_forum_attributes(forum& f, std::string_view text);

// Make the forum of this name or alias current. An unknown or empty name
// selects the first forum when none is current yet; otherwise it fails and
// the current forum stays.
bool select_forum(const std::string& name);
forum* find_forum(const std::string& name);
// Make this forum current and open its store; false when it cannot be
// accessed (it stays current all the same).
bool open_forum(forum_head& head, forum& f);
// Make a forum the call was in current again, keeping its low and high as
// they were (no listing of its directory just to go back).
bool reenter_forum(forum_head& head, forum& f);

// May the caller read the current forum, or post when the verb begins with
// "P"? With a verb the refusal is explained to the caller; without one the
// check is silent.
bool forum_access(const forum& f, const pwrec& user, const char* verb);

// Visit every forum, head by head and in file order.
template <typename F>
void for_each_forum(F fn) {
  for (auto& head : forum_table)
    for (auto& f : head.forums) fn(head, f);
}
