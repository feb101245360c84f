// The article store: where a forum's articles live and the operations the
// reader and the posting code use on them.
//
// Every LOCAL forum and USENET newsgroup keeps its articles as files in one
// directory, one file per article, named by the article's decimal number.
// There is no index: the lowest and highest numbers come from listing the
// directory, and gaps (expired or cancelled articles) are stepped over by
// looking for the nearest number present. The set of operations is chosen
// by the forum's type when the forum is selected: NNTP forums get the
// news server's (nntp_store.h); forums of an unrecognised type get a set
// whose open fails, so they cannot be selected.
#pragma once
#include <string>

#include "editor/message.h"
#include "sections/news/forum.h"

struct storeops {
  // Negative: the current forum cannot be accessed.
  int (*open)();
  // Show article n (1) or answer that it is not there (0). A network store
  // also copies it into work_file when one is given.
  int (*fetch)(long n, const std::string* work_file);
  // Refresh low and high of the current forum.
  void (*scan)();
  // n itself when it exists, else the nearest article after (+1) or
  // before (-1) it, or 0; a found article becomes currentarticle.
  long (*step)(long n, int direction);
  // Hand a finished article file to the transport; negative on failure.
  int (*post)(const std::string& forum_name, const std::string& path);
  // Print the value of one header for the articles first..last; answers
  // the number of lines printed.
  int (*list)(const std::string& header, long first, long last);
  // Load the headers of article n into the header table.
  void (*header)(long n);
  // Kept free; never called.
  void (*spare)();
};

// The operations of the current forum.
extern const storeops* current_store;
// The number of the article the caller is on.
extern long currentarticle;
// The current article prepared as a message source for replies,
// followups, forwarding, saving, downloading and cancelling.
extern msgsource current_source;

// Install the operations for the current forum's type and open it; on
// success refresh low and high (unless told to keep them, as when going
// back to a forum the call was in). False when the forum cannot be accessed.
bool open_forum_store(bool refresh = true);

// The file of article n of the current forum; for a negative n the forum's
// directory. A LOCAL forum's directory is created (with its parents) when
// missing; the path is answered whether or not that worked.
std::string articlepath(long n);
// The directory of a forum, as articlepath builds it, without creating it.
std::string forum_directory(const forum& f);

// How many articles of the current forum lie above read_up_to (up to its
// high): the articles present, not the numbers, so that a cancelled or
// expired article in between is not counted as new.
long new_article_count(long read_up_to);

// One line of a listing, "%03ld: value", paged as the caller reads it; false
// when the caller stopped the listing. printed and on_page count the lines.
bool list_article_line(long n, const std::string& value, int& printed, int& on_page);

// Make current_source the whole current article file; false when no
// article file is current (callers then say nothing).
bool prepare_current_article();
