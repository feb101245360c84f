// The news reader: moving through the articles of a forum by number, by
// header listings and by searching, and acting on them.
//
// Two styles share one command interpreter. Read style prompts with the
// "scan" templates and takes whole command lines; scan style asks "read
// now?" for each forum and then takes single keys at an "End of article"
// prompt. The walk from forum to forum is the join list's (sections/news/join.h).
#pragma once
#include <string>

#include "term/line_input.h"

// What one reader command leaves the caller with.
enum class reader_result {
  stay,          // prompt again in this forum
  end_of_forum,  // "next" found nothing after the last article
  leave_forum,   // go on with the next forum
  quit,          // stop reading altogether
  key,           // a key typed at the more question, to be acted on next
};
struct reader_outcome {
  reader_result result = reader_result::stay;
  char key = 0;  // for reader_result::key
};

// Articles shown during the current read, browse or scan command.
extern int articles_read;

// Start reading the current forum: forget the previous forum's headers,
// search position and article file, and stand on the last article read.
void enter_forum();
// Read the current forum in read style (newscan: during a new-message
// scan) or in scan style; true to go on with the next forum, false to stop.
bool read_forum(bool newscan);
bool scan_forum();
// Run one reader command line in the current forum.
reader_outcome reader_dispatch(const std::string& line);
// Show article n of the current forum.
reader_outcome show_article(long n);
// The first article from first_number on whose headers hold the search
// text (asked for, or the one remembered); 0 when none.
long search_articles(const std::string& argument);

// The read ("read", "r") and browse ("browse") commands, with an optional
// forum name.
void read_command(const command_line& line);
void browse_command(const command_line& line);

// The search state: the search text (kept, upper case, until a search
// fails) and where the last search matched (forgotten when a forum is
// entered). Both live for one call.
extern std::string search_text;
extern long search_match;
