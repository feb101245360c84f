// Mail: the mailboxes of the callers, the mail reader, sending letters
// (local and through the UUCP transport) and the addressing that expands
// aliases and lists.
//
// The rest of the system calls mail through these operations only.
#pragma once
#include <string>
#include <vector>

#include "term/line_input.h"

// Start-up: read the aliases and lists of the mail addressing.
void load_aliases();

// After the welcome: tell the caller about new letters in the mailbox.
void new_mail_notice();

// Send a letter to an address, the body written by the caller (for a
// followup the subject is prefilled from the article answered).
void send_letter(const std::string& address, bool followup);

// The news reader's answers by mail: a reply to the current article with
// it quoted, and the article forwarded unchanged (an empty destination is
// asked).
void mail_reply(const std::string& destination);
void forward_article(const std::string& destination);
// The news reader's W: the current article appended to a file ("messages"
// when the argument names none).
void write_article(const std::string& argument);

// A name expanded by the mail addressing into its addresses; mode 2 for
// finger (the name itself when it is no alias), 3 for the expand command.
std::vector<std::string> expand_addresses(const std::string& name, int mode);

// A name of the system alias file (a new account may not take it).
bool is_mail_alias(const std::string& name);

// Mailbox operations.
// Letters in an account's main mailbox.
long mailbox_letters(const std::string& login_name);

// The commands of the mail section: mail (m), feedback, sysmail.
void mail_command(const command_line& line);
void feedback_command(const command_line& line);
void sysmail_command(const command_line& line);
