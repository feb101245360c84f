// The error texts of the system's reports are the DOS ones, by DOS error
// number. The platform's errno values are translated to those numbers where
// DOS had a counterpart; other values keep their errno number and have no
// text ("Error %d").
#pragma once

// The DOS error number for an errno value, or the errno value itself when
// DOS had none.
int dos_error_number(int err);

// The standard text of a DOS error number, or nullptr when it has none.
const char* dos_error_text(int number);

// Both at once: the text for errno, or nullptr; *number gets the number.
const char* error_text_for_errno(int err, int* number);
