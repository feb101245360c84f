// Mail from the outside world. The transport (UUCP's rmail, or an MTA's
// pipe or mailbox command) runs the program with the recipients as
// arguments and the letter on standard input; it is delivered through the
// same addressing, delivery and mailbox holds as the letters of the BBS.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The exit codes a transport understands (sysexits).
constexpr int ex_ok = 0;
constexpr int ex_usage = 64;
constexpr int ex_nouser = 67;       // bounce: no such recipient
constexpr int ex_unavailable = 69;  // a destination refused the letter
constexpr int ex_tempfail = 75;     // try again later: nothing was lost

// How long a held mailbox is waited for before the transport is asked to
// try again later, in seconds.
extern int incoming_hold_seconds;

// Deliver the letter read from in to the recipients; the exit code.
// Every recipient is checked before anything is delivered, so an unknown
// one bounces the letter without a copy reaching the others. After 75 for
// a letter served in part, the transport's retry of the same letter to the
// same recipients serves only those not served yet.
int incoming_mail(const std::vector<std::string>& recipients, FILE* in);
