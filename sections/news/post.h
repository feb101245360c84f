// Posting: turning the text of the editor into stored articles, followups
// to the article read last, and cancelling an article.
//
// A posting goes into the current forum or into the forums named with the
// command (crossposting). In a LOCAL forum it becomes the next numbered
// article file and old articles beyond the forum's "keep" limit go; in a
// network forum it is handed to the news transport through the "news" hook
// of "_system", once per posting however many of its forums are network
// forums. A posting to a moderated forum becomes a letter to the moderator.
#pragma once
#include <string>

#include "editor/draft.h"
#include "sections/mail/mail.h"
#include "term/line_input.h"

// How many times the current posting has been handed to the transport; 0
// at the start of every posting and cancel.
extern int sentflag;

// What posting needs from the mail module (sections/mail/mail.h), a pointer the
// tests point at a fake.
struct posting_seams {
  // Write and send a letter to the address through the mail sending
  // dialogue (editor and delivery). followup: the letter answers the
  // article read last.
  void (*send_letter)(const std::string& address, bool followup) = ::send_letter;
};
extern posting_seams posting_seam;

// The post command ("post", "p"): post in the current forum or in the
// forums named after the command; the forum current before is current
// again afterwards.
void post_command(const command_line& line);

// Post in the current forum (targets empty) or in the forums named in
// targets (separated by blanks or commas); followup: the editor starts
// with the quoted article and the reference headers are set. The answer
// is the number of forums in which the article was stored.
int post_article(const std::string& targets, bool followup);

// Store a posting as a new article of the named forum and, for a network
// forum, hand it to the transport. 1 when stored, 0 when the forum does not
// exist or the caller withdrew, negative when it could not be written or
// the transport failed. The current forum is the same afterwards. What the
// forum adds to the headers (Newsgroups, Path, defaults) stays in the
// posting for the next forum of a crossposting. Also used by mail-to-news.
int store_in_forum(const std::string& name, draft& posting);

// Follow up the article read last (the reader's F); targets is the
// command's argument.
void followup_article(const std::string& targets);

// Cancel the current article (prepared as current_source by the reader).
void cancel_article();
