// KVRTAB's screen: a small full-screen form on an ANSI/VT100 terminal.
// The terminal is put in raw mode for the form and restored on every way
// out, signals included.
#pragma once

#include <string>
#include <vector>

namespace kvrtab {

// Key codes as the PC BIOS gave them (scan code x 256), decoded from the
// terminal's escape sequences; plain characters are themselves.
enum key : int {
    key_none = -1,
    key_esc = 27,
    key_f9 = 0x4300,
    key_f10 = 0x4400,
    key_home = 0x4700,
    key_up = 0x4800,
    key_left = 0x4B00,
    key_right = 0x4D00,
    key_end = 0x4F00,
    key_down = 0x5000,
    key_delete = 0x5300,
    key_back_tab = 0x0F00,
};

enum class palette { automatic,
    colour,
    mono };

struct form_field {
    int row, col, width;
    std::string text;
};

struct form_text {
    int row, col;
    std::string text;
};

struct form {
    std::string title; // in the top frame line
    std::vector<form_text> labels;
    std::vector<form_field> fields;
    int columns = 1; // fields per row, for up and down
    std::string status; // the bottom line
};

enum class form_result { cancelled,
    accepted,
    accepted_with_patch };

struct screen_options {
    palette colours = palette::automatic;
    bool plain_lines = false; // ASCII frame instead of line drawing
};

// Runs the form until F10 (accepted), F9 (accepted, with patch file) or
// the cancel key (Esc). Fields take hexadecimal digits only.
form_result run_form(form& f, const screen_options& options);

} // namespace kvrtab
