// The files section: the "files" command and its one-key command loop, and
// the connections of this module to the rest of the program.
#pragma once
#include <string>

// The "files" command; argument: an area path, or empty for the "files"
// setting's area.
void files_command(const std::string& argument);

// Point the command table, the user commands (dir, cd), the extern
// commands' file-name check, the line editor's upload and the reader's
// download at this module.
void install_files_section();
