// door_hooks: child programs that serve the remote caller (see
// door_relay.cpp). Start-up hands these to the extern runner.
#pragma once
#include "platform/process.h"

// Run the child on a pseudo-terminal relayed to the line and the local
// screen; its exit code as run_child gives it, -1 with errno EINTR when the
// carrier went and the child was ended. *started false when it could not
// be started.
int door_run(child_setup& setup, bool* started);
// The line's descriptor for a protocol program that talks to the line
// itself; -1 when no line is open.
int door_line_fd();
// Around every child: the line in blocking mode for a program that reads
// it itself (the redirect flag clear), and back afterwards.
void door_before_child(bool redirect);
void door_after_child(bool redirect);
