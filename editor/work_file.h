// Work files: the files in the caller's home directory that hold a message
// on its way ("_edit" for an external editor, "_upload" for uploaded text,
// "_article" for a posting handed to the news transport).
//
// One account may be logged in on two nodes at once, and both calls would
// use the same work file. So a call claims its work file: it holds a lock
// that stands for the name for as long as it uses the file, and a name
// that another call holds is passed over for the next one ("_edit.2",
// "_edit.3", ...). A work file whose name nobody holds is left over from a
// call that ended without cleaning up, and is simply deleted and taken.
#pragma once
#include <string>

#include "base/call_state.h"  // caller_home(): where the work files live

// The lock file in a home directory whose bytes stand for the work file
// names of that directory.
constexpr const char* work_lock_name = "_worklock";

// Claim the work file `name` in directory dir (created when missing). The
// file itself does not exist afterwards (programs that write it, such as a
// transfer protocol, may insist on that). The answer is the path claimed,
// or an empty text when no claim could be made (reported as "work file").
std::string claim_work_file(const std::string& dir, const std::string& name);

// Delete the work file and end the claim. A path that was never claimed
// is only deleted.
void release_work_file(const std::string& path);
