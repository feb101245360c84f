// Work files: the files in the caller's home directory that hold a message
// on its way ("_edit" for an external editor, "_upload" for uploaded text,
// "_article" for a posting handed to the news transport).
//
// One account may be logged in on two nodes at once, and both calls would
// write the same work file. So a call claims its work file: it holds an
// open-file lock on it for as long as it uses it, and a name that another
// call holds is passed over for the next one ("_edit.2", "_edit.3", ...).
// A work file that nobody holds is left over from a call that ended
// without cleaning up, and is simply taken again.
#pragma once
#include <string>

// Claim the work file `name` in directory dir (created when missing), empty
// and ready to be written. The answer is the path claimed, or an empty
// text when no work file could be made (reported as "work file").
std::string claim_work_file(const std::string& dir, const std::string& name);

// A program (an external editor) may have replaced the file by a new one
// under the same name; move the claim onto what the name holds now.
void renew_work_file_claim(const std::string& path);

// Delete the work file and end the claim. A path that was never claimed
// is only deleted.
void release_work_file(const std::string& path);
