// The Hayes modem and the serial line around a call: waiting for and
// answering a call, the modem's result messages, opening the line for a
// call another program answered, the hang-up, the carrier watch, terminal
// mode, and lending the line to a child program (line/door_relay.cpp).
#pragma once
#include <string>

#include "platform/process.h"

// Select the driver ("driver": NATIVE, FOSSIL, or empty for automatic: FOSSIL
// when KOBBLE_FOSSIL is set) and open it, once. A "driver" value that is
// neither ends the program with the "fail" code.
void tt_init();
// Open the driver afresh (after a child program) at line_speed.
void tt_reinit();

// Initialise the modem, wait showing "Awaiting Call.." with the console keys,
// answer. Returns with a caller connected (local_only and ignore_carrier
// clear), or for a local call after the S key (both set). May end the
// program (Q, Ctrl-C, a fax call, a failed answer, a due event).
void await_call();
// A call another program answered ("online N"): open the line and watch
// its carrier. The caller sets the speed with tt_speed.
void take_online_call(long speed);
// The console as a terminal on the line ("kobble term", F10); never
// returns: the sysop's keys leave it.
[[noreturn]] void terminal_mode();

// Send a command string (with the special characters of modem commands)
// and return the result code of the reply; -1 for an empty string.
int modem_send(const std::string& command);
// One response line: a result code, -2 for a fax call, -1 when a local key
// interrupted, the line was too long, or nothing came.
int modem_reply();
// The result code of one response line as the tables read it (no reading,
// no messages): what modem_reply returns for that line, or -3 when the line
// matches nothing (an echo or garbage).
int modem_code(const std::string& response);
// Show the code's message; true for a connect (the line speed is then set).
bool modem_result(int code);
// Discard what the line has received.
void modem_flush();

// Drop DTR and wait for the carrier to go (at most 10 s; a modem that
// keeps it is told +++ and ATH); then the debug trace "*MODEM: dropped
// dead". Nothing in a local call.
void hang_up();
// On a line whose carrier is watched: true when the carrier is gone (after
// a second's grace on a port whose carrier can come back); "[carrier lost]"
// has been shown and the caller ends the call "LOST".
bool carrier_lost();

// Around a child program in a remote call: a program that talks to the
// port itself (redirect clear) gets the line in blocking mode, and the
// line is set back afterwards.
void line_before_child(bool redirect);
void line_after_child(bool redirect);
// The line's descriptor for a child that talks to the port itself; -1 for
// none.
int line_child_fd();
// Door programs: the child runs on a pseudo-terminal of its own relayed to
// the line and the local screen. The result is as run_child gives it (-1
// with errno EINTR when the carrier went and the child was ended), *started
// false when the program could not start.
bool relays_children();
int run_for_caller(child_setup& setup, bool* started);
