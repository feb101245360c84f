// kobble-who: the callers' list of who is on the board now, run as an extern
// command. One line a node with a caller: node, login name, where in the
// board, and since when. A caller the sysop keeps unlisted shows as
// "(unlisted)"; nodes waiting for a call are left out.
#include <ctime>
#include <cstdio>

#include "base/node_state.h"
#include "tools/sysview/nodes_dir.h"

int main() {
  std::string dir = nodes_dir_from_static();
  int shown = 0;
  for (const node_state& n : list_nodes(dir)) {
    if (n.state == "waiting") continue;
    if (shown++ == 0) printf("\nNode  Name       Where                    Since\n");
    std::string name = n.name.empty() ? "(logging in)" : unlisted(n.name) ? "(unlisted)" : n.name;
    std::string where = n.state == "on-line" ? n.where : n.state;
    if (unlisted(n.name)) where = "";
    time_t at = static_cast<time_t>(n.login ? n.login : n.since);
    char since[16];
    strftime(since, sizeof since, "%H:%M", localtime(&at));
    printf("%4d  %-10.10s %-24.24s %s\n", n.node, printable_message(name).c_str(), printable_message(where).c_str(),
           since);
  }
  if (shown == 0)
    printf("\nNobody is on.\n");
  else
    printf("\n%d on-line.\n", shown);
  return 0;
}
