// Texts and menus: the files the sysop writes for callers to read, shown
// page by page with a few embedded codes; the tail of a log; random entries
// of the cookie files. (The help topics are in topics.h.)
//
// Codes inside a text file: a form feed asks the paging question, two in
// a row wait for a key and clear the screen; "~*" clears the screen, "~|"
// ends the text, "~%" and a letter is that %-escape of the templates, "~^"
// and a character switches inverse video and shows the character.
#pragma once
#include <cstdio>
#include <string>

#include "platform/file_names.h"  // file_in_any_case: texts keep their DOS names

// Show R/text/<name>; a missing text shows nothing. False when it does not
// exist.
bool show_text(const char* name);
inline bool show_text(const std::string& name) { return show_text(name.c_str()); }
// Show R/menus/<name>; a missing menu is reported.
void show_menu(const std::string& name);
// Show any text file with its codes and paging; a file that cannot be
// opened gets the "type" error report.
void type_file(const std::string& path);
// The last count records of a file whose records end with separator; a
// count below 0 shows 20 lines.
void show_tail(const std::string& path, int count, int separator);
// Where the last count records of a file begin (the records end with
// separator): the offset just after the separator that makes the count,
// read backwards from the end, exceed count; 0 when there are fewer.
long tail_start(FILE* f, long count, int separator);

// A path as reports and the %f escape show it: lower case, "/" between
// the names, without a drive.
std::string report_path(const std::string& path);

// One entry, chosen at random, of the cookie file R/system/<name>.
void random_entry(const std::string& name);
