// The new-message scan: every followed forum in configuration order, in
// read style ("new", "n") or scan style ("scan", "rn"), with the count of
// articles read and a cookie at the end.
#pragma once
#include <string>

#include "term/line_input.h"

// Scan from the forum named (empty: from the very first forum). Without a
// join file the caller is told how to make one.
void new_message_scan(bool scan_style, const std::string& forum);

// The commands: "new" and "n" in read style, "scan" and "rn" in scan
// style, with an optional forum name.
void new_command(const command_line& line);
void scan_command(const command_line& line);
