// The article numbers present in a forum directory.
//
// A number is the leading decimal digits of a plain file's name ("12" and
// "12.old" both count as 12); names that do not begin with a digit, the
// number 0, numbers beyond 32 bits and anything that is not a plain file
// (a directory, a device, a pipe) are not articles.
//
// Listing a large newsgroup directory costs far more than anything else
// the reader does, and stepping over gaps needs the listing again and
// again, so each directory's listing is kept and reused for as long as the
// directory shows no change: same device and inode, same modification and
// change times. A listing taken within a moment of the directory's last
// change is not trusted, because a file added in the same clock tick would
// leave the time as it was.
//
// Listings are kept in three ways:
// - in memory, for the life of the program;
// - on disk, in "listings" below the system directory, one file per
//   forum directory, so that the next call (a new process) finds a quiet
//   forum's numbers without listing it. Only full listings that are
//   trusted go there, and each carries the directory's times: a file that
//   no longer matches its directory is ignored;
// - extended by this program's own changes: a posting that links article
//   n (and expires the old ones) updates the kept listing instead of
//   throwing it away, when the directory was unchanged up to the moment
//   the posting began. Such a listing is trusted only while the number
//   after its highest is still free, so that another node or the news
//   transport writing at the top in the same clock tick as our posting is
//   seen all the same. Otherwise other programs (the news transport, the
//   sysop) add and remove files as they like: every change of theirs moves
//   the directory's times, and the next use lists the directory again.
#pragma once
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

// A set of article numbers, kept as ascending runs of consecutive numbers
// (a forum of 100,000 articles without gaps is one run).
struct article_set {
  std::vector<std::pair<long, long>> runs;  // first, last; ascending, apart

  bool empty() const { return runs.empty(); }
  long low() const { return runs.empty() ? 0 : runs.front().first; }
  long high() const { return runs.empty() ? 0 : runs.back().second; }
  bool contains(long n) const;
  // The nearest number strictly after (before) n, or 0.
  long after(long n) const;
  long before(long n) const;
  long count() const;
  std::vector<long> numbers() const;
  // From ascending, unique numbers.
  void assign(const std::vector<long>& sorted);
  void add(long n);
  // Drop every number up to and including n.
  void remove_through(long n);
};

// What identifies one state of a directory.
struct dir_stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  bool operator==(const dir_stamp& o) const;
};

// The numbers present; empty when the directory is missing or cannot be
// listed. The set stays valid until the next call of this module.
const article_set& article_listing(const std::string& dir);
// The same as plain numbers, in ascending order.
std::vector<long> article_numbers(const std::string& dir);
// Is there a plain file at this path?
bool article_file_exists(const std::string& path);
// The article number a file name stands for, or 0.
long article_number_of(const char* name);
// Drop every listing kept in memory (each is otherwise checked against its
// directory before use). The listings on disk stay; they are checked the
// same way.
void forget_article_listings();

// A change this program makes to a forum directory: begun just before the
// first file is created, ended after the last one is linked or removed.
// Beginning one lists nothing: when the directory has changed since it was
// last listed, the next listing after the change finds out what is there.
struct article_change {
  std::string dir;
  dir_stamp before;
  bool known = false;  // the kept listing matched the directory at the start
};
article_change begin_article_change(const std::string& dir);
// This program linked article `added` (0: none) and removed every article
// up to `removed_through` (0: none). True when the kept listing was
// extended by it (and so still tells what is there); false when the
// directory has changed otherwise and must be listed again to know.
bool end_article_change(const article_change& change, long added, long removed_through);
