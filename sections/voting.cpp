// The voting notice. Voting itself is an extern command whose result the
// "result" option keeps in the caller's voting index; the sysop opens a new
// topic by writing its number on the first line of R/vote/current, and
// every caller whose index is below it is told that a topic waits.
#include <cstdio>
#include <cstdlib>

#include "base/call_state.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "sections/user_commands.h"

bool vote_waiting() {
  if (!call.cur_user) return false;
  file_ptr f(fopen((conf.paths.vote + "/current").c_str(), "r"));
  if (!f) return false;
  char line[32];
  if (!fgets(line, sizeof line, f.get())) return false;
  return strtol(line, nullptr, 10) > call.cur_user->pw_vote_index;
}
