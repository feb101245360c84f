// Where the sysop's tools find the nodes' state: the static file named by
// KOBBLE gives the system directory; the nodes keep their files in its
// admin/nodes. Ends the program with the reader's message when the static
// file cannot be read.
#pragma once
#include <string>

std::string nodes_dir_from_static();
// The login names the sysop keeps out of the callers' list of who is on:
// system/unlisted, one name a line.
bool unlisted(const std::string& name);
