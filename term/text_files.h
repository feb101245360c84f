// Texts, menus and help topics shown by name.
#pragma once

// Show R/text/<name> to the caller; a missing text shows nothing.
// Returns false when it does not exist.
bool show_text(const char* name);
