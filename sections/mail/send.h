// A caller's letter on its way: the destinations an expansion found, each
// delivered in turn with the progress lines the caller sees, and the
// mail-to-news pipe for the forums of the alias file.
#pragma once
#include <string>
#include <vector>

#include "sections/mail/address.h"
#include "sections/mail/delivery.h"

// Letters delivered in this call (the "mails" limit); 0 at each call.
extern int letters_sent;

// Show the caller what an expansion has to say (its notes, in order).
void show_expansion(const expansion& x);

// Deliver to every destination in order, with the progress lines of a
// caller's letter; counts the letter for the call's "mails" limit.
void deliver_letter(const outgoing_letter& l, const std::vector<std::string>& destinations);
