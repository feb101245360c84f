// The modem and the serial line around a call: waiting for a call,
// opening the line at the caller's speed, watching the carrier, hanging
// up, and lending the line to a child program.
//
// comm/unbuilt.cpp answers for these operations the way the system does
// without a serial line (a local call, no carrier to lose, nothing to hang
// up). Building the module replaces comm/unbuilt.cpp; the callers call
// these operations as they stand.
#pragma once
#include "platform/process.h"

// Set up the line at start-up (port, speed, the modem's initialisation).
void tt_init();
// Wait for a call on the modem and answer it; returns with a caller on the
// line (the line values set). Unbuilt: returns at once and the program
// serves a local call.
void await_call();
// A call another program answered ("online N"): take over the open line at
// that speed.
void take_online_call(long speed);
// Terminal mode of the local console ("kobble term"): talk to the modem
// from the keyboard. Unbuilt: returns at once.
void terminal_mode();
// Hang up the line (drop DTR, the modem's hang-up). Also the debug trace
// "*MODEM: dropped dead" when "debug: modem" is set.
void hang_up();
// Initialise the line again after a child program used it.
void tt_reinit();
// The carrier was lost on a line whose carrier is watched.
bool carrier_lost();

// Around a child program in a remote call: release the port for it and
// open it again afterwards.
void line_before_child(bool redirect);
void line_after_child(bool redirect);
// The line's descriptor for a child that talks to the port itself; -1 for
// none.
int line_child_fd();
// Door programs: run the child for the remote caller, its console relayed
// to the line. relays_children() says whether the line can; the result is
// as run_child gives it, *started false when the program could not start.
bool relays_children();
int run_for_caller(child_setup& setup, bool* started);
