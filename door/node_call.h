// One node's side of a call: the pseudo-terminal whose master the door
// holds, and the kobble process started on it. The connection (telnet or
// SSH) is the carrier: closing the master is the caller hanging up, and
// kobble closing the terminal (dropping DTR) or ending is the BBS hanging up.
#pragma once

#include <sys/types.h>

#include <string>

#include "door/door_config.h"

// Why a call ended; the relay process exits with this code and the
// listener writes its text into the log.
enum call_end {
  end_bbs = 0,         // kobble hung up or ended
  end_caller = 1,      // the connection went
  end_stalled = 2,     // the caller left our output unread for "stall" seconds
  end_stopping = 3,    // the door was stopped and the grace time is over
  end_protocol = 4,    // telnet or SSH failed
  end_no_start = 5,    // no terminal, or kobble could not be started
  end_no_session = 6,  // an SSH client that never asked for a shell
  end_login_time = 7,  // the caller did not log in within "login-time"
  end_compressed = 8,  // the caller sent telnet compression that was never agreed
};
const char* call_end_text(int code);

struct node_call {
  int node = 0;
  int master = -1;
  std::string slave;
  pid_t kobble = -1;   // also its process group (it leads a session of its own)
  int pidfd = -1;      // readable once kobble has ended (-1 where the kernel lacks it)
  int notice = -1;     // read end of the login notice; -1 once read or closed
  int status_fd = -1;  // the door's status pipe: told when the node is free again
  bool exited = false;
  int status = 0;
};

// Why a call could not be started: the whole story for the door's log, and
// a line for the caller that names no path of the machine.
struct start_failure {
  std::string log;
  std::string caller;
};

// What the relays tell the listening door through its status pipe.
struct door_status {
  pid_t relay;
  char what;  // 'L': the caller logged in; 'F': the node is free (kobble ended)
};
void send_door_status(int status_fd, char what);

// Opens the pseudo-terminal in raw mode with the given window size.
bool open_node_line(node_call& call, int columns, int rows);
// Window sizes are kept to 1..999; 0 (unknown) leaves that side as it was.
void set_window(int master, int columns, int rows);
// Writes the node's static file and starts "kobble online <speed>" on the
// terminal the way the configuration hands it over.
// The caller's locale hint (an SSH LANG request, telnet NEW-ENVIRON LANG)
// goes to kobble as LANG when it looks like a locale name, never otherwise.
bool start_kobble(const door_config& conf, node_call& call, const std::string& term, const std::string& lang,
                  start_failure& why);
// A locale name as a caller may send it: "de_DE.UTF-8", "C.UTF-8", "en_US@euro".
bool valid_locale_name(const std::string& name);
// kobble ended before its caller logged in, and not cleanly: its last
// words (what it printed to the node's output file) go into the door's log.
void note_early_end(const door_config& conf, const node_call& call);
// Collects kobble's exit status if it has ended; true once it has.
bool reap_kobble(node_call& call);
// Hang up from our side: close the master (the carrier drops), give kobble
// lost_wait seconds to end the call itself, then SIGHUP, then SIGKILL.
void hang_up_node(node_call& call, int lost_wait);

// Milliseconds of a monotonic clock.
long long now_ms();
