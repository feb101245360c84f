// The caller's own account and files, for the commands of every section
// and the line editor.
#pragma once
#include <string>

// The profile editor of the status command: the caller changes the fields
// of the own account the static keys and the account's flags allow.
void profile_editor();

// Make the directory and every missing parent; false (reported) when it
// cannot be made.
bool make_home(const std::string& dir);

// resolve_user_file: the file a caller names for type, tail, dir, edit and
// delete. In sysop mode any path (relative to the current directory);
// otherwise a plain name in the caller's home directory, which is created
// when missing. Empty when the name is refused (with a message).
std::string resolve_user_file(const std::string& name);
