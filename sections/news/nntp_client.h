// The call's one connection to the news server (the static key "nntp").
//
// Nothing connects until the first NNTP forum of the call needs the server;
// the connection then stays for the call. A server that dropped it (idle
// timeout, restart) is reconnected once for the command that found it gone,
// and the group the call was in is selected again. Credentials for AUTHINFO
// come from the file "nntp.auth" in the admin directory (the user name on
// its first line, the password on its second), readable by the system's
// owner only, and they are sent only under TLS or to this machine.
//
// Nothing here talks to the caller: failures come back as results, with
// the reason in nntp_failure(); the store says it to the caller.
#pragma once
#include <functional>
#include <string>

#include "sections/news/nntp_parse.h"

// Sends one command line and reads the status line of its answer. A code
// below 0 means there is no answer: nntp_failure() says why.
nntp_status nntp_command(const std::string& line);
// The lines of the multi-line answer that follows a status, unstuffed, to
// each (which answers false to have the rest read and dropped). False when
// the connection broke before the block's end (the reason in
// nntp_failure(); the connection is then closed).
bool nntp_block(const std::function<bool(const std::string& line)>& each);
// GROUP, remembered for a reconnection.
nntp_status nntp_group(const std::string& name, group_numbers& numbers);
// POST of a finished article file: the server's final answer (240 when it
// took it), or its refusal; code below 0 when there is no answer.
nntp_status nntp_post_file(const std::string& path);
// Why the last operation had no answer; empty when it had one.
const std::string& nntp_failure();
// The round trips of the call so far (each command, and a posted article,
// waits for one answer), for the figures.
long nntp_commands_sent();
// Closes the connection (QUIT) at the end of the call.
void nntp_close();
// The longest line taken from the server; longer ones are cut.
constexpr size_t nntp_line_max = 64 * 1024;
// The most one multi-line answer may hold (an article, an overview): past
// it the connection is given up, so that a server that never ends an
// answer cannot fill the disk or keep the call waiting.
constexpr size_t nntp_block_max = 256 * 1024 * 1024;
