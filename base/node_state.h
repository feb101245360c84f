// Who is on which node, for every node and tool on the machine: one small
// text file per node in the "nodes" directory below admin, written whole
// (a new file renamed over the old) on each change, so a reader never sees
// half of one. A node killed without a word leaves its file behind; the
// process id and its start time in it tell a live node from a stale file,
// and whoever lists the nodes removes the stale ones.
//
// Beside each node's file lie the messages waiting for its caller
// ("<node>.msg", one per line, appended whole) and the times of the
// messages its caller sent lately ("<node>.sent"), which limit a flood.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct node_state {
  int node = 0;
  std::string line;     // "con", "com2", or the address the call came from
  std::string state;    // waiting, logging in, on-line, in a door, transferring
  std::string name;     // the caller's login name; empty before the login
  std::string where;    // command prompt, forum <name>, mail, files, door <name>
  int64_t since = 0;    // when the state began (seconds of the epoch)
  int64_t login = 0;    // when the caller logged in; 0 before
  bool paged = false;   // the caller paged the sysop
  std::string console;  // "<tmux socket> <pane>" when the node's console can be attached
  pid_t pid = 0;
  uint64_t started = 0;  // the process's start time, in clock ticks after boot
};

std::string node_state_dir(const std::string& admin_dir);
std::string node_state_path(const std::string& dir, int node);

// Writes the file whole; false when it could not (the node goes on).
bool write_node_state(const std::string& dir, const node_state& s);
bool read_node_state(const std::string& path, node_state& s);
// The node's process is still the one that wrote the file.
bool node_alive(const node_state& s);
// Start time of a process (field 22 of /proc/<pid>/stat); 0 when it is gone.
uint64_t process_start_time(pid_t pid);
// Every live node, in node order; stale files (and their messages) removed.
std::vector<node_state> list_nodes(const std::string& dir);
// The node's file and its waiting messages go (the node ends).
void clear_node_state(const std::string& dir, int node);

// A message between callers: who sent it, when, and its text.
struct node_message {
  std::string from;
  int64_t sent = 0;
  std::string text;
};
// Control and escape bytes become "^X" (DEL "^?"): a message never reaches
// another terminal raw. Cut to max_text characters first.
constexpr size_t max_message_text = 200;
std::string printable_message(const std::string& text);

enum class send_result { sent, no_such_caller, flood, too_many_waiting, failed };
constexpr int flood_count = 5;     // messages one caller may send ...
constexpr int flood_seconds = 60;  // ... within this many seconds
constexpr int max_waiting = 20;    // messages waiting for one caller
// Sends text from the caller on from_node to the caller called `to` (login
// name, any case). Refused when that caller is not on (or left while it was
// being sent), when the sender sent flood_count messages within
// flood_seconds, or when the other caller has max_waiting unread.
send_result send_node_message(const std::string& dir, int from_node, const std::string& to, const std::string& text,
                              int64_t now);
// Takes every message waiting for the node (they are gone from the disk).
std::vector<node_message> take_node_messages(const std::string& dir, int node);

// This process's own node (the static key "device"), kept up to date as the
// call moves: the caller's name, login time and page flag come from the
// call. Unchanged state is not written again. The line is the address the
// front door names in KOBBLE_CALLER, else the line's own name.
void node_here(const char* state, const std::string& where = "");
// The node's file goes: the program ends.
void node_here_gone();
// The messages waiting for this node's caller.
std::vector<node_message> node_here_messages();
