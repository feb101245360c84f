// Mailboxes: every user's mail lies in pairs of files in the user's home
// directory. The data file ("mailbox.f") holds the letters one after
// another, each followed by a separator of four bytes 0x01, after a leading
// separator; the index file ("mailbox.i") holds one 36-byte entry per letter
// with the letter's offset and length in the data file. The main mailbox is
// "mailbox"; any other pair in the directory is a folder.
//
// Any node (and the incoming-mail program) may append to a mailbox while its
// owner reads it on another node. An operation that changes a mailbox holds
// a write lock on the whole index file for its length (solo_mail); one that
// reads holds a read lock (share_mail). A purge recounts under its lock, so
// letters delivered since the reader last counted are kept.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/draft.h"
#include "editor/message.h"
#include "platform/file_share.h"
#include "sections/mail/mail_entry.h"

struct mbox {
  std::string folder;  // "mailbox", a folder name, or empty (opened by base path)
  std::string owner;   // login name, or empty (opened by base path)
  std::string index_path, data_path;
  file_ptr index_file, data_file;  // open only while an operation runs
  long current = 0;                // letter last read, 0 for none
  long count = 0;                  // letters, as last counted
  long bytes = 0;                  // data file size (mbox_info)
  int64_t modified = 0;            // data file modification time (mbox_info)
  long mark_limit = 0;
  long marked = 0;
  std::vector<bool> marks;  // 1..mark_limit
};

// The two paths of an owner's folder: <user root>/<owner, 8>/<folder, 8>.i/.f
std::string mailbox_base(const std::string& owner, const std::string& folder);

// Open by owner and folder, or (owner empty) by a base path. Answers the
// number of letters.
long mbox_open(mbox& m, const std::string& owner, const std::string& folder_or_path);
long mbox_count(mbox& m);
void mbox_info(mbox& m);

// How long an operation waits for another node's hold on a mailbox before
// it gives up (the hold is then reported like a file that cannot be
// opened). The incoming-mail program shortens it.
extern int mail_hold_seconds;

// Take the read hold (both files open "rb") or the write hold (both open
// for update, created when missing). Failure is reported ("share.mail",
// "solo.mail") and answers false. Both close with mbox_release.
bool share_mail(mbox& m);
bool solo_mail(mbox& m);
void mbox_release(mbox& m);

// Entry k (from 1) of the open index file.
bool get_entry(mbox& m, long k, mail_entry& e);

// The letter shown last: what replies, forwards, moves and writes take.
extern msgsource current_letter;

// Append one letter: a copy of the message text of s (a letter of another
// mailbox, in binary), or a letter composed here (its headers and body).
// 0, or -1 when nothing was appended.
int post_mail(mbox& m, const msgsource& s);
int post_mail(mbox& m, const draft& letter);
// Append one letter whose bytes a writer puts at the end of the data file
// (it gets the open data file, positioned at its end). Lines of the letter
// must not begin with the byte 1. 0 or -1; on failure both files are
// exactly as before.
int append_letter(mbox& m, const std::function<bool(FILE* data)>& writer);

// Marks: action 0 unmark, 1 mark, 2 toggle; last is lowered to the limit.
void mark_letters(mbox& m, int action, long first, long last);
bool is_marked(const mbox& m, long k);

// Purge the marked letters (if any) and forget the handle's state. Answers
// what the caller is to be told ("[2 gone] ", "2 messages purged..", a
// mailbox another call changed), empty for nothing.
std::string mbox_close(mbox& m);
