// The mail reader: reading, listing, deleting, moving, saving, downloading,
// answering and forwarding the letters of a mailbox and its folders, and
// sending new letters; the new-mail notice; the commands "mail" ("m"),
// "sysmail" and "feedback".
#pragma once
#include <string>

struct mbox;

// Send modes: a new letter, a reply quoting the current letter, a plain
// reply.
enum send_mode { send_new = 1, send_quoting = 2, send_reply = 4 };

// The notice after login: the letters in owner's main mailbox (and the new
// ones, for the caller's own). Answers the count.
long mailnotice(const std::string& owner);

// Read owner's folder; true when the caller switched to another folder
// (the current folder of the call is then the new one).
bool mail_reader(const std::string& owner, const std::string& folder);

// Open owner's folder and list it as the "L" command does with these
// arguments ("ALL", a number, a header name); the letters in it.
long list_mailbox(const std::string& owner, const std::string& folder, const std::string& arguments);

// Show letter k and make it the current letter.
void read_letter(mbox& m, long k);

// Send one letter (the send prompt when destination is empty).
// headers_ready: the headers are already set for this letter (a letter to
// a moderator), a new letter does not clear them.
void send_mail(const std::string& destination, int mode, bool headers_ready = false);

// Forward the current letter unchanged; an empty destination is asked.
void forward_mail(const std::string& destination);

// Append the current letter to a file (default_name when none is given).
void write_letter_to_file(const std::string& argument, const std::string& default_name);

// The expand command: the destinations of a name, "%02d - %s" each.
void expand_destination(const std::string& text);
