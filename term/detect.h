// What the caller's terminal is, found out when the call connects, before
// the entry screen: whether it speaks ANSI (it answers a cursor-position
// query) and whether it shows UTF-8 (after a two-byte UTF-8 character its
// cursor moves one column, not two). Where the terminal does not tell,
// the environment the call was handed over with does: TERM naming utf8,
// or an ANSI-BBS terminal, and the locale (LC_ALL, LC_CTYPE, LANG).
//
// A terminal that answers nothing (a dumb terminal, a modem caller's
// teletype) costs about a second, and on a slow modem line the time the
// question and its answers take on the wire; what the caller types
// meanwhile is kept for the first prompt, and the answers themselves are
// never read as typed keys, also when they come too late.
#pragma once
#include <string>

struct detected_terminal {
  bool done = false;      // asked once per run
  bool answered = false;  // the terminal answered: it speaks ANSI
  bool measured = false;  // the cursor's move told the character set
  bool utf8 = false;      // the character set found (measured or from the environment)
};
extern detected_terminal detected;

// Ask the caller's terminal and set the terminal state from the answer
// (ANSI or not, UTF-8 or code page 437). Nothing in a call on the console.
void detect_terminal();
// The terminal name a new account starts with: "utf8" or "ansi-bbs" for a
// terminal that answered, empty when it did not (the template's stays).
std::string detected_terminal_name();
