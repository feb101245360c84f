// The file areas: the "dirs" file in the system directory lists them, one
// a line, in the order the master listing and the new-files scan walk them.
//
//   games  /dir=/var/lib/kobble/files/games /info=@files /download=2
//   /dir=/mnt/cdrom /rom /hide
//
// The first word, unless it begins with "/", names the area; then items
// "/keyword", "/keyword=value" or "/keyword=\"some text\"". The list is read
// once per run, on first use.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct file_area {
  std::string name;      // as written in the line
  int access = -100;     // lowest pw_access that may enter
  int age = 0;           // read, not used
  std::string banner;    // text shown on entering
  int column = 0;        // descriptions start at this offset; no uploads here
  bool deny = false;     // nobody but the sysop enters; attempts are logged
  bool deposit = false;  // upload only: no downloads
  std::string dir;       // the directory ("\" read as "/")
  int download = -100;   // lowest level_class that may download
  bool free = false;     // downloads here are outside the ratio
  std::string group;     // group numbers; the caller must be in one
  bool hide = false;     // not in the master listing, the new-files scan, the search
  std::string info;      // description file; empty: the "fileinfo" setting
  std::string pass;      // password asked on entering
  int priv = -100;       // lowest pw_privilege
  bool rom = false;      // read-only medium: descriptions never written, no new-files scan

  // dir as the file system names it (symbolic links resolved), to compare
  // with the current directory; dir itself when it does not exist.
  std::string real_dir;
};

// One line of the dirs file (not empty, not a comment). None when it has no
// dir.
std::optional<file_area> parse_dirs_line(const std::string& line);

// The areas of R/system/dirs, read on first use. A missing file gives no
// areas; a line without dir is reported on the console and skipped.
const std::vector<file_area>& area_list();
// Read the file again at the next use (tests, and a new system root).
void forget_area_list();

// The listed area whose directory is this one (an absolute path as getcwd
// gives it), compared without regard to case; none for an unlisted one.
const file_area* find_area(const std::string& real_dir);
