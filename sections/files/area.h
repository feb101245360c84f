// Moving between file areas and looking at them: the area checks, the
// current area and its description lines, the file-name check, listings,
// the master listing, the new-files scan and the search.
//
// The process's current directory is the area: relative names of this
// module, of the transfers and of the protocol programs resolve in it.
//
// What a caller names never leads outside the area: check_filename refuses
// paths and "..", and every file a name or a pattern selects is checked,
// symbolic links resolved, to lie inside the area that holds it (for
// anyone but the sysop).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "sections/files/dirs_file.h"
#include "sections/files/files.h"  // list_files, area_enter, check_filename

// The area last entered; a default one (no limits, no descriptions of its
// own) when the current directory is not a listed area.
extern file_area current_area;

// 0 allowed, -1 no access, -2 does not exist, -3 password needed, -4
// denied. Silent; the current directory stays. For anyone but the sysop a
// directory outside the areas and the home directory, and a hidden area
// the caller may not enter, do not exist: their refusals say nothing a
// missing directory would not.
int area_check(const std::string& path);
// area_enter (sections/files/files.h) changes to the area with the checks, their
// messages and the password; on -1 the previous directory is kept. The
// description lines are read again either way.
//
// check_filename (sections/files/files.h): for anyone but the sysop no paths or
// "..", letters, digits and " *_-./\" only, no devices (nor the device
// names of DOS). The sysop may name paths and "@" and ":" too.
// A name in the current directory that lies, links resolved, inside the
// area holding it (always true for the sysop, and for a name that does not
// exist).
bool within_area(const std::string& name);

// A name that may go to another program as one word of its command line:
// none that a blank would split, or that a program could take for a
// pattern or an option.
bool passable_name(const std::string& name);

// While one lives, the names listed and sent are the program's own (an
// article or a letter the reader prepared), not a caller's choice in an
// area: they are not bounded by an area.
struct names_from_program {
  names_from_program();
  ~names_from_program();
  names_from_program(const names_from_program&) = delete;
  names_from_program& operator=(const names_from_program&) = delete;
  bool before;
};

// Wildcard match as DOS did it, without regard to case: "*" and "?", and a
// pattern ending in ".*" also matches the name without an extension, so
// "*.*" matches every name.
bool name_matches(const std::string& pattern, const std::string& name);

// One name of a directory listing.
struct listed_entry {
  std::string name;
  bool dir = false;
  long long size = 0;
  time_t mtime = 0;
};
// The directories and plain files of dir that match the mask, directories
// first, each by name: no names beginning with "@" or ".", and for anyone
// but the sysop nothing that lies, links resolved, outside the area holding
// dir (nothing at all when dir is in no area). False when dir cannot be
// read.
bool read_entries(const std::string& dir, const std::string& mask, std::vector<listed_entry>& out);

// list_files (sections/files/files.h) lists the names matching the pattern (which
// may begin with a directory) with sizes, dates and descriptions. since: 0
// no date limit, -1 search mode, else a time: older files are left out.
// The description of a file in the current area ("" for none); marks its
// line used.
std::string describe(const std::string& name);

// Every area that is not hidden (and, with a date limit, not rom) that the
// caller may enter and that holds a file dated since then.
void master_listing(int64_t since);
// Every area that is not hidden with a file matching the pattern.
void search_areas(const std::string& pattern);

// The description lines of the current area, as read (at most "buflines").
const std::vector<std::string>& description_lines();
// The name of the current area's description file: its info, else the
// "fileinfo" setting.
std::string description_file_name();
// Add "name description" to the current area's description file, sorted,
// under its lock (not in a rom area, not with an empty description, not
// when the file holds "buflines" lines already).
void add_description(const std::string& name, const std::string& description);

// The current directory as callers see it: the area's name from the dirs
// file and the path below it ("archive/1992"), "~" for the caller's home,
// lower case; never the machine's path (except to the sysop outside every
// area). Area names and "~" are also what a caller may type for a path.
std::string shown_directory();
// The current directory as the logs name it: the machine's path.
std::string logged_directory();

// Where the caller is, to come back to it after a walk through other areas
// without the checks and the password of entering.
struct area_place {
  int fd = -1;
  file_area area;
  area_place();
  ~area_place();
  area_place(const area_place&) = delete;
  area_place& operator=(const area_place&) = delete;
  void go_back();
};
