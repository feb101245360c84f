// The front door's configuration: a plain file of "key: value" lines, read
// once at start. It names the kobble system (through its static file), the
// pool of node numbers, the ports, and the limits that keep one caller or
// one address from taking the whole system.
#pragma once

#include <string>
#include <vector>

// How the connection's pseudo-terminal reaches kobble.
enum class handover {
  line,     // KOBBLE_LINE names the terminal; kobble opens it with the native driver
  fossil,   // the terminal is inherited open as descriptor 3, named by KOBBLE_FOSSIL
  console,  // the terminal is kobble's controlling terminal and standard input and output
};

struct listen_address {
  std::string host;  // empty: every address
  int port = -1;     // -1: not listening; 0: any free port (tests)
  bool enabled() const { return port >= 0; }
};

struct door_config {
  std::string static_file;  // the system's static file; each node gets a copy with its own device
  std::vector<int> nodes;   // the pool, in the order nodes are handed out
  listen_address telnet;
  listen_address ssh;
  // Callers with a web browser: the terminal page and its WebSocket, over
  // HTTPS with the certificate and key below (read again on SIGHUP), and
  // over plain HTTP only where web_plain allows it (a loopback port behind
  // a proxy that speaks TLS for us).
  listen_address web;
  std::string web_cert;        // PEM certificate (chain) file
  std::string web_key;         // PEM private key file
  bool web_plain = false;      // plain HTTP accepted
  bool web_proxy = false;      // behind a proxy: the caller's address is the last of X-Forwarded-For
  std::string web_page;        // the page's files; empty: "web" beside the door
  std::string web_title;       // the page's title; empty: the system's "organ", up to its first comma
  std::string state_dir;       // host key, the nodes' static files and their output
  std::string kobble_program;  // empty: "kobble" beside the door, else on PATH
  handover mode = handover::line;
  long speed = 38400;            // the speed given to "kobble online"
  int per_address = 4;           // calls at once from one address
  int rate_count = 10;           // at most this many connections from one address ...
  int rate_seconds = 10;         // ... within this many seconds
  int grace = 60;                // seconds running calls get after SIGTERM (they are told)
  int stall = 120;               // seconds a caller may leave our output unread
  int negotiate_ms = 1000;       // how long a telnet client gets to say its terminal type and size
  int lost_wait = 2;             // seconds kobble gets to see the carrier drop before SIGHUP
  int backlog = 0;               // listen backlog; 0: the system's maximum
  int login_time = 120;          // seconds a caller has to log in; 0: no limit
  int login_per_address = 1;     // nodes one address may hold with calls not yet logged in
  long input_rate = 262144;      // bytes a second a logged-in caller may send (a transfer passes)
  long login_input_rate = 4096;  // ... and one who has not logged in yet (a person typing)
  // Addresses the per-address limits (calls at once, connections per
  // time, calls not logged in) do not apply to: the sysop's own machine.
  std::vector<std::string> exempt{"127.0.0.0/8", "::1"};
  // Each node runs inside tmux, so that the sysop can attach to its local
  // screen and keys (line and fossil hand-overs; the socket lies in the
  // state directory's "consoles", which only the door's owner may enter).
  bool tmux_console = false;
};

// Reads the file; on failure fills error with "file:line: what" and returns false.
bool read_door_config(const std::string& path, door_config& conf, std::string& error);

// "1-4 7 9-10" in the order given; false on a malformed list, a number out
// of 1..999 or a node named twice.
bool parse_node_list(const std::string& text, std::vector<int>& nodes);

// "2323", "127.0.0.1:2323", "[::1]:2323", "off".
bool parse_listen(const std::string& text, listen_address& addr);

// "127.0.0.0/8 ::1 192.0.2.7", or "none" for an empty list; false on a
// word that is not an address or address/prefix.
bool parse_address_list(const std::string& text, std::vector<std::string>& list);

// The system's maximum listen backlog (net.core.somaxconn), at least 4096.
int system_backlog();

// The value of one key of a kobble static file (the last line that sets it
// wins, as in kobble); empty when the key or the file is missing.
std::string static_file_value(const std::string& path, const std::string& key);
