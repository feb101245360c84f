// The files section: the "files" command (sections/files/files.h) and its one-key
// command loop. The command's argument (the rest of its line) is an area
// path; without one the "files" setting names the starting area.
#pragma once
#include "sections/files/files.h"
