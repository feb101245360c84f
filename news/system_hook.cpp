// Stand-in for the "_system" hooks until the extern module provides them:
// no hook can be run, so a network posting is reported as not handed on.
#include "news/system_hook.h"

int run_system_hook(const char*, const std::string&, const std::string&) { return -1; }
