// The UUCP spool as spoolv sees it: one subdirectory per neighbouring
// system, named from the system's name, holding the command (*.CMD), data and
// execution (*.XQT) files of its jobs. The transport wrote these names for
// DOS, so they are matched without regard to case.
#pragma once
#include <string>
#include <vector>

// The subdirectory name of a system: lower case, first 8 characters, every
// "." made "_".
std::string system_dir_name(const std::string& system);

// The names in a directory that are not directories, sorted; empty when the
// directory cannot be read.
std::vector<std::string> file_names(const std::string& dir);

// The entry of dir called name: as given when it exists, otherwise the first
// entry equal to it without regard to case; empty when there is none.
std::string find_entry(const std::string& dir, const std::string& name);

// Whether name has the extension ext (given without the dot), in any case.
bool has_extension(const std::string& name, const char* ext);
// Whether name matches "stem.*" in any case: the stem alone, or followed by
// "." and any extension.
bool has_stem(const std::string& name, const std::string& stem);
