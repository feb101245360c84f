#include "door/relay.h"
bool ssh_prepare_host_key(const std::string&, std::string& error) { error = "later"; return false; }
int run_ssh_call(int, const relay_setup&, const std::string&) { return end_protocol; }
