// The tools' small reader of the static file.
//
// pwkeep and spoolv need only a handful of the system's settings (system
// directory, users' root, node and UUCP names, time zone). Each tool hands
// config() a table of the items it wants; the reader finds the static file
// through KOBBLE, reads it with the BBS's own line reader
// (read_static_lines, base/settings.h), fills the items of the table and
// nothing else (the BBS's settings are left alone), and reports required
// items that are missing.
// load() reads the system's list files ("systems" and the like).
#pragma once
#include <span>
#include <string>
#include <vector>

// How an item's value is stored. Items of any other kind are not filled.
enum class item_kind : int {
  text = 0,    // std::string: a copy of the value
  number = 1,  // long: the value's leading decimal number
  words = 4,   // std::vector<std::string>: the words of the value
};

struct config_item {
  const char* key;  // compared without regard to case
  item_kind kind;
  bool required;
  void* target;  // std::string*, long* or std::vector<std::string>* by kind
};

// The items the tools read. Every tool's table points into this one struct,
// so the derived values and the name check below can find them whether or
// not the tool asked for them; what a tool does not read stays empty.
struct tool_settings {
  std::string bin, kobble, node, smarthost, spool, timezone, uucpname, user;
  // Derived from "timezone": the standard-time and daylight-time names.
  std::string zone_standard, zone_daylight;
};
extern tool_settings tool_conf;

// Read the static file named by KOBBLE into the table's items. Returns 1 on
// success, -2 when KOBBLE is not set, -3 when the file cannot be opened (see
// config_path()); -1 (an old DOS) cannot happen here. Missing required items
// are reported and end the program (program_exit with code 1).
int config(std::span<const config_item> items);

// The static file path of the last config() call, for its message.
const std::string& config_path();

// The message a tool shows for a config() result other than 1.
std::string config_failure_text(int result);

// Warn about characters in "node", "smarthost" and "uucpname" that would
// break UUCP and mail addresses. Only a warning: the values stay as they are.
void check_names();

// What every tool does at start: config(), the name check, and on failure the
// message and the end of the program with exit code 1.
void read_tool_config(std::span<const config_item> items);

// Read a list file into at most maximum - 1 items. A name with a "/" is taken
// below the system directory, any other below its "uucp" directory. Lines
// starting with a tab (or with a blank, when continuation is set) continue
// the item before them.
std::vector<std::string> load(const std::string& name, int maximum, bool continuation);
