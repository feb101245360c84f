// The join list: which forums a caller follows and how far the caller has
// read in each, kept in the file "join" of the caller's home directory,
// and the walk from one followed forum to the next that the new-message
// scan and the reader use.
//
// In memory the list is the lastread field of every forum: -1 means not
// joined, 0 and up joined and read up to that number. The file is the
// lasting copy; every command that uses the list loads it first and saves
// it when it is done.
#pragma once
#include <string>

#include "sections/news/forum.h"
#include "term/line_input.h"

// Does the caller have a join file? Set each time the list is loaded. It
// decides which forums the walk visits: the joined ones, or (without a
// file) the ones flagged "new".
extern bool has_joinfile;

// The caller's join file; empty when nobody is logged in.
std::string joinfile_path();

// Load the list from the join file. Without a file nothing changes (the
// answer is false); with one every forum is first marked not joined.
bool load_join_list();
// Write one "name number" line per joined forum, in configuration order.
// The old file stays as it was when the new one cannot be written.
bool save_join_list();

// How far the caller has read in a forum, kept inside the forum's present
// articles: a number outside low..high becomes low - 1 (everything present
// is new), and is stored back when the forum is joined.
long clamp_lastread(forum& f);

// The join and unjoin commands (the same operation).
void join_command(const command_line& line);
// "Currently JOINED to newsgroups:" with the new count of each.
void list_joined();
// Join every forum flagged "new", the others not: the starting point of a
// caller who configures the new scan for the first time.
void prejoin();
// The ADD/DELETE/FORUMS/LIST/QUIT dialogue.
void join_dialogue();
// Join the forum, or offer to leave it when it is joined already. An empty
// name is asked for.
void toggle_forum(std::string name);

// Advance from the current forum to the next one worth reading (readable,
// followed, and not empty); false when none is left, and then no forum is
// current. Empty forums are reported with a skip line in the style of the
// reader (scan style or read style).
bool forum_walk(bool scan_style);

// May the caller read the forum? With a verb the refusal is explained.
bool may_read(const forum& f, const char* verb);

// The current forum, kept to be made current again later.
struct remembered_forum {
  forum_head* head = nullptr;
  forum* f = nullptr;
};
remembered_forum remember_forum();
void restore_forum(const remembered_forum& r);
