// Delivery: one finished letter to every destination of the address list,
// into local mailboxes, files, programs, forums, or out to the network
// through the outbox and the "mail" hook of "_system".
#pragma once
#include <string>

#include "editor/message.h"

// A letter on its way. Composed here, its headers are in the header table
// and text is its body. Received from outside (raw), text is the whole
// letter as it came, copied byte for byte.
struct outgoing_letter {
  msgsource text;
  bool raw = false;
};

// Results of one delivery.
enum delivery_result { delivered = 0, delivery_failed = -1, delivery_retry = -2 };

// Letters delivered in this call (the "mails" limit); 0 at each call.
extern int letters_sent;

// Deliver to every entry of addresslist in order, with the progress lines
// of a caller's letter; counts the letter for the call's "mails" limit.
void deliver_letter(const outgoing_letter& l);

// One entry; single: it is the only one (a local delivery says "Letter
// saved."). delivery_retry when the failure may pass (a held mailbox, a
// full disk).
int deliver_entry(const std::string& entry, const outgoing_letter& l, bool single);

// The outbox file for a letter to host, created exclusively: "%s/%.8s.%d"
// with the first free number above the largest in use. Empty on failure.
std::string claim_outbox_file(const std::string& host);

// The host part of a network address, as the outbox names it, and the
// route label ("Internet", "Internet %-Route", "UUCP").
std::string outbox_host(const std::string& address, const char** label);

// The body of a message in a file: the bytes after its header block.
msgsource message_body(const msgsource& s);
