// The PC character set. Texts, menus and the caller's line speak IBM code
// page 437; a Linux terminal speaks UTF-8 (or a single-byte set). These
// helpers translate one character at a time in either direction.
#pragma once
#include <cstdint>
#include <string>

// The Unicode character the PC shows for a byte. Control codes 1..31 and 127
// map to their glyphs (a smiley for 1, an arrow for 27, ...), as the PC
// screen shows them when written straight into video memory.
char32_t cp437_to_unicode(unsigned char c);

// The byte of code page 437 for a Unicode character; -1 when the PC has none.
int unicode_to_cp437(char32_t u);

// Append the UTF-8 form of u.
void append_utf8(std::string& out, char32_t u);
