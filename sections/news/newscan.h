// The new-message scan: every followed forum in configuration order, in
// read style ("new", "n") or scan style ("scan", "rn"), with the count of
// articles read and a cookie at the end.
#pragma once

// Scan from the forum named by the command's argument, or from the very
// first forum. Without a join file the caller is told how to make one.
void new_message_scan(bool scan_style);
