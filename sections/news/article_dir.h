// The article numbers present in a forum directory.
//
// A number is the leading decimal digits of a plain file's name ("12" and
// "12.old" both count as 12); names that do not begin with a digit, the
// number 0, numbers beyond 32 bits and anything that is not a plain file
// (a directory, a device, a pipe) are not articles.
//
// Listing a large newsgroup directory costs far more than anything else
// the reader does, and stepping over gaps needs the listing again and
// again, so each directory's listing is kept and reused:
// - in memory, for the life of the program;
// - on disk, in "listings" below the system directory, one file per forum
//   directory, with the directory's stamp (device, inode, modification and
//   change times) at the moment the listing was true. A call that finds the
//   stamp unchanged uses the saved numbers without listing anything;
// - kept current by every node's own changes: a posting (with the articles
//   it expires) or a cancel updates the listing and saves it with the
//   directory's new stamp, so the next call of any node needs no listing.
//
// The others who change a forum directory are the news transport and the
// sysop. The transport adds articles above the highest number, so a
// listing whose directory has changed is first brought up to date by
// looking at the numbers above its highest. That accounts for the change
// when articles were found there, its lowest and highest are still
// present, and the last of the new articles is at least as recent as the
// directory's own change; anything else (an expiry, a cancel, a file
// dropped in below the top) lists the directory again. A number the
// listing holds but the directory does not (a cancel the transport ran at
// the same moment as an addition) is found when a step lands on it, and
// the directory is listed again then.
//
// A listing taken within the clock tick of the directory's last change is
// not trusted, because a file removed in the same tick would leave the
// directory's times as they were; numbers added at the top in such a tick
// are found all the same, because every use looks at the number after the
// highest.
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
  // How many numbers lie in first..last.
  long count_between(long first, long last) const;
  std::vector<long> numbers() const;
  // From ascending, unique numbers.
  void assign(const std::vector<long>& sorted);
  void add(long n);
  // Drop every number up to and including n.
  void remove_through(long n);
  void remove(long n);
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

// The listing taken again from the directory itself, whatever is kept:
// for when a kept number turned out to be gone.
const article_set& article_listing_relisted(const std::string& dir);

// A change this program makes to a forum directory: begun just before the
// first file is created or removed, ended after the last one.
struct article_change {
  std::string dir;
  bool known = false;  // the kept listing was trusted at the start
  long high_before = 0;
};
article_change begin_article_change(const std::string& dir);
// This program linked article `added` (0: none), removed every article up
// to and including `removed_through` (0: none) and article `removed` (0:
// none). The kept listing takes the change (and what other nodes posted
// meanwhile above its highest) and is saved with the directory's new
// stamp. True when the listing so tells what is there; false when it was
// not trusted and the directory must be listed again to know.
bool end_article_change(const article_change& change, long added, long removed_through, long removed = 0);
