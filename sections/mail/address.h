// Mail addresses: free text typed by a caller (or found in a header, an
// alias or a forward file) turned into the list of destinations a letter is
// delivered to.
//
// An entry of the list is a remote address (it holds "@", "!" or "%"), a
// local login name, or a special destination from the system alias file:
// "> file" (append to a file), "=xmailbox" (a mailbox by path), "|xcommand"
// (a program, or "| POST forum" for mail-to-news).
#pragma once
#include <string>
#include <vector>

// Expansion modes: 0 silent; 1 sending (errors shown, accounts with a
// negative access level refused); 2 errors shown; 3 the expand command
// (local users shown as "name (identity)"); 4 as 1, adding to an earlier
// expansion.
enum address_mode { addr_silent = 0, addr_send = 1, addr_show = 2, addr_expand = 3, addr_more = 4 };

constexpr size_t address_entry_max = 85;
constexpr int alias_loop_depth = 6;

// What an expansion found. The expander shows nothing itself: notes holds,
// in order, the lines the caller is to be shown (errors, loop warnings, the
// truncation), none in the silent mode.
struct expansion {
  std::vector<std::string> destinations;  // sorted, without duplicates (any case)
  int errors = 0;                         // destinations rejected
  std::vector<std::string> notes;
};

// Read the system alias file (R/system/aliases) once at start-up; a
// missing file is no aliases.
void load_aliases();
// The aliases as lines, read once per run and then only read (tests set
// them directly).
extern std::vector<std::string> alias_lines;

// Expand text into its destinations; in mode 4 (addr_more) they are added
// to those of prior, and its errors and notes are kept.
expansion expand_destinations(int mode, const std::string& text, expansion prior = {});

// This system's own names: "node", "uucpname" and the "alias" list.
bool is_own_host(const std::string& host);

// The "To" value of a letter from the destination text as typed.
std::string make_to_header(const std::string& text);

// Letters, digits, "-" and ".", not beginning with "-" or ".".
bool is_host_name(const std::string& name);

// An entry addresses another system.
bool is_remote_address(const std::string& entry);
