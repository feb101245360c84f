// The hooks of the extern file "_system" (the "news" entry hands a posting
// to the news transport). Running extern entries belongs to the extern
// module of the command shell; until that module exists this is the one
// place the news code reaches it through, and every hook fails.
#pragma once
#include <string>

// Run the entry of "_system" with the argument and with the file as its
// standard input. 0 when it ran, negative when it could not be run.
int run_system_hook(const char* entry, const std::string& argument, const std::string& input_path);
