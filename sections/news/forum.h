// The forum table: every local forum and newsgroup of the system, loaded
// once at start-up from the forum configuration files named by "forums",
// and the forum that is current in the call.
//
// The table has one head per configuration file, in the order of "forums";
// a head carries the running defaults of its file (set by FORUM and DEFAULT
// lines) and the forums of the file in file order. Nothing is added or
// removed after loading; only low, high and lastread change.
#pragma once
#include <cstdint>
#include <ostream>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/pwrec.h"

enum forum_type { forum_unknown = 0, forum_local = 1, forum_usenet = 2, forum_nntp = 3 };

enum forum_flag : unsigned {
  forum_fast = 1,     // a new-message scan skips it with one line when nothing is new
  forum_hush = 2,     // no "queued"/"sent" line after a network posting
  forum_new = 4,      // takes part in the new-message scan without a join file
  forum_solo = 8,     // cannot be crossposted into
  forum_expire = 16,  // a LOCAL forum keeps every article (no "keep" limit)
};

// Text of a forum: the base directory, the title, the name, ... A value
// read from a configuration file stays where it was read (the file's text
// is kept with the forum table, each value ended in place), so a thousand
// forums cost no copy of their names and titles; a value set any other way
// is one shared, counted allocation, and copies of a forum share it
// instead of each holding a copy of its own.
class shared_text {
 public:
  shared_text() = default;
  shared_text(std::string_view v) { *this = v; }
  shared_text(const char* v) : shared_text(std::string_view(v)) {}
  shared_text(const std::string& v) : shared_text(std::string_view(v)) {}
  shared_text(const shared_text& o) : bits_(o.bits_) {
    if (block* b = counted()) ++b->users;
  }
  shared_text(shared_text&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  shared_text& operator=(const shared_text& o) {
    shared_text copy(o);
    std::swap(bits_, copy.bits_);
    return *this;
  }
  shared_text& operator=(shared_text&& o) noexcept {
    std::swap(bits_, o.bits_);
    return *this;
  }
  ~shared_text() { release(); }
  // One allocation holds the count, the length and the characters.
  shared_text& operator=(std::string_view v) {
    block* made = nullptr;
    if (!v.empty()) {
      made = new (::operator new(sizeof(block) + v.size())) block{1, 0, {}};
      made->size = v.size();
      memcpy(made->text, v.data(), v.size());
      made->text[v.size()] = '\0';
    }
    release();
    bits_ = reinterpret_cast<uintptr_t>(made);
    return *this;
  }
  shared_text& operator=(const std::string& v) { return *this = std::string_view(v); }
  shared_text& operator=(const char* v) { return *this = std::string_view(v); }
  // Text ended by a NUL that stays in place, unchanged, as long as this
  // value is used: the kept text of a configuration file, which lives as
  // long as the head of the forum table that read it (and its copies).
  static shared_text kept(const char* text) {
    shared_text t;
    t.keep(text);
    return t;
  }
  void keep(const char* text) {
    release();
    if (*text) bits_ = reinterpret_cast<uintptr_t>(text) | kept_bit;
  }
  std::string_view view() const {
    if (bits_ & kept_bit) return std::string_view(kept_text());
    block* b = counted();
    return b ? std::string_view(b->text, b->size) : std::string_view();
  }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }
  const char* c_str() const {
    if (bits_ & kept_bit) return kept_text();
    block* b = counted();
    return b ? b->text : "";
  }
  size_t size() const { return view().size(); }
  bool empty() const { return bits_ == 0; }
  char operator[](size_t i) const { return c_str()[i]; }
  void clear() { release(); }
  friend bool operator==(const shared_text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const shared_text& a, const char* b) { return a.view() == b; }
  friend bool operator==(const shared_text& a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& o, const shared_text& t) { return o << t.view(); }

 private:
  // Counted without atomic operations: the program runs one thread, and a
  // large table copies these a thousand times at start-up.
  struct block {
    long users;
    size_t size;
    char text[1];
  };
  // User-space addresses leave the top bit free: it marks kept text.
  static constexpr uintptr_t kept_bit = uintptr_t{1} << 63;
  const char* kept_text() const { return reinterpret_cast<const char*>(bits_ & ~kept_bit); }
  block* counted() const { return (bits_ & kept_bit) ? nullptr : reinterpret_cast<block*>(bits_); }
  void release() {
    if (block* b = counted(); b && --b->users == 0) {
      b->~block();
      ::operator delete(b);
    }
    bits_ = 0;
  }
  uintptr_t bits_ = 0;
};

// The texts a forum mostly takes unchanged from its file's defaults.
struct forum_more {
  shared_text dist, group, mod;
  shared_text sig, spy, basedir, warn;
  shared_text ask;  // header names, separated by blanks or commas
};

// A forum's forum_more: one block the forums of a file share with their
// defaults until one of them sets its own (then that one gets a copy).
// Read through ->, change through edit().
class forum_more_ref {
 public:
  forum_more_ref() = default;
  forum_more_ref(const forum_more_ref& o) : block_(o.block_) {
    if (block_) ++block_->users;
  }
  forum_more_ref& operator=(const forum_more_ref& o) {
    forum_more_ref copy(o);
    std::swap(block_, copy.block_);
    return *this;
  }
  ~forum_more_ref() { release(); }
  const forum_more* operator->() const { return block_ ? &block_->more : &none(); }
  forum_more& edit() {
    if (!block_) {
      block_ = new block{};
    } else if (block_->users > 1) {
      block* own = new block{1, block_->more};
      release();
      block_ = own;
    }
    return block_->more;
  }

 private:
  struct block {
    long users = 1;  // one thread: no atomic operations
    forum_more more;
  };
  static const forum_more& none() {
    static const forum_more empty;
    return empty;
  }
  void release() {
    if (block_ && --block_->users == 0) delete block_;
    block_ = nullptr;
  }
  block* block_ = nullptr;
};

struct forum {
  // Small numbers first: a large system holds a thousand of these.
  int16_t anon = 10;  // lowest level class that may post anonymously
  int16_t keep = 60;  // articles a LOCAL forum keeps; 0 = no limit
  int16_t read = 0;   // access level needed to read
  int16_t post = 1;   // access level needed to post
  uint8_t type = forum_local;
  uint8_t flags = forum_new;
  shared_text alias, name, dir;
  shared_text title = default_title();
  forum_more_ref more;  // dist, group, mod, sig, spy, basedir, warn, ask
  long low = 0, high = 0;
  long lastread = 0;  // -1: not joined

  bool has(forum_flag f) const { return (flags & f) != 0; }
  static const shared_text& default_title() {
    static const shared_text title = shared_text::kept("[Newsgroup %N]");
    return title;
  }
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
  std::vector<std::shared_ptr<char[]>>
      texts;       // the files read, kept for the texts of the forums (copies of the head share them)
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
