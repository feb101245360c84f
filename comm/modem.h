// The Hayes modem on the line: waiting for and answering a call, the
// modem's result messages, the hang-up, and the carrier and idle watch of a
// call in progress.
#pragma once
#include <string>

// Initialise the modem, wait showing "Awaiting Call.." with the console keys,
// answer. Returns with a caller connected (local_only and ignore_carrier
// clear), or for a local call after the S key (both set). May end the
// program (Q, Ctrl-C, a fax call, a failed answer, a due event).
void await_call();

// A call another program answered ("online N"): open the line and watch
// its carrier. The caller sets the speed.
void take_online_call(long speed);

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

// Drop DTR and wait for the carrier to go (at most 10 s). Nothing in a local
// call.
void hang_up();
// In a call with the carrier watched: a carrier gone for good ends the call
// "LOST".
void carrier_check();
// The carrier is gone: after a second's grace on a port whose carrier can
// come back, "[carrier lost]" and the call ends "LOST".
void carrier_lost();
