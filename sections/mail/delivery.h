// Delivery: one finished letter to one destination, into a local mailbox,
// a file, a program, or out to the network through the outbox and the
// "mail" hook of "_system". A forum ("| POST forum") is the caller's
// letter's business (sections/mail/send.h).
#pragma once
#include <string>

#include "editor/draft.h"
#include "editor/message.h"

// A letter on its way. Composed here, text is its draft. Received from
// outside (raw), text.body is the whole letter as it came, copied byte for
// byte.
struct outgoing_letter {
  draft text;
  bool raw = false;
};

// Results of one delivery.
enum delivery_result { delivered = 0, delivery_failed = -1, delivery_retry = -2 };

// One entry. delivery_retry when the failure may pass (a held mailbox, a
// full disk). A letter queued for the network sets *route, when given, to
// the label of its route ("Internet", "Internet %-Route", "UUCP"). A forum
// entry is not delivered here (delivery_failed).
int deliver_entry(const std::string& entry, const outgoing_letter& l, const char** route = nullptr);

// A "| POST forum" entry of the alias file: the mail-to-news pipe.
bool is_forum_entry(const std::string& entry);

// The outbox file for a letter to host, created exclusively: "%s/%.8s.%d"
// with the first free number above the largest in use. Empty on failure.
std::string claim_outbox_file(const std::string& host);

// The host part of a network address, as the outbox names it, and the
// route label ("Internet", "Internet %-Route", "UUCP").
std::string outbox_host(const std::string& address, const char** label);

// The body of a message in a file: the bytes after its header block.
msgsource message_body(const msgsource& s);
