// The environment the node runs in, found at start-up as "multitask" asks.
// On Linux there is no SHARE, DESQview, Windows or NetWare shell: file
// sharing is always available and the others are reported absent.
#pragma once
#include <optional>
#include <string>

struct multitask_flags {
  int dos_sharing = 0;
  int desqview = 0;
  int windows = 0;
  int novell = 0;
};
extern multitask_flags multitasker;

void multitask_setup();
// The network login name of this workstation; none without a NetWare shell.
std::optional<std::string> network_login_name();
