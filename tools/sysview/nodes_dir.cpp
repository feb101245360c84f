/*
 * Finds the nodes' state directory under the configured system directory and checks login names
 * against its unlisted file; call nodes_dir_from_static first, since unlisted reads the
 * tool_conf.kobble value it fills.
 */
#include "tools/sysview/nodes_dir.h"

#include <strings.h>

#include <fstream>

#include "base/node_state.h"
#include "tools/common/config.h"

namespace {
const config_item config_items[] = {
    {"kobble", item_kind::text, true, &tool_conf.kobble},
};
}  // namespace

std::string nodes_dir_from_static() {
  read_tool_config(config_items);
  std::string root = tool_conf.kobble;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return node_state_dir(root + "/admin");
}

bool unlisted(const std::string& name) {
  std::ifstream in(tool_conf.kobble + "/system/unlisted");
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Names match regardless of case, after trailing CR and spaces are cut.
    if (!line.empty() && strcasecmp(line.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}
