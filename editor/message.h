// Message text files: every forum article and every letter of the system
// is kept in one format, and this module reads, shows, writes, copies and
// quotes it.
//
// The format: an optional separator line "From sender  date" (network
// letters only), header lines "Name: value" in the order of the header
// table, one empty line, the body. Several letters may follow each other in
// a mailbox file, where a line beginning with the byte 1 ends a letter; so
// every reader here stops at such a line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "editor/headers.h"

// Where the body of a message comes from: the line buffer, or a stretch of
// a file (length 0: up to the end of the file or the first line beginning
// with the byte 1).
struct msgsource {
  bool in_file = false;
  std::string path;
  int32_t start = 0;
  int32_t length = 0;
};

// How the next message is shown: 0 normal (headers flagged ignore hidden),
// 1 every header, 2 body letters rotated by 13. Every successful display
// sets it back to 0; each call starts with 0.
extern int displaymode;
// The message file shown last (empty when none); the readers prepare
// replies, followups and downloads from it.
extern std::string current_article_file;

// Forget the message state of the previous call.
void reset_message_state();

// Read the header block of a message into the header table (all values
// cleared first). Stops at the first empty line met once From is known, at
// a line beginning with the byte 1, or at the end of the file.
void read_headers(const msgsource& s);

// Show a message file from an offset, page by page; remember its headers
// and make it the current article file. 0, or -1 when it cannot be read.
int display_message(const std::string& path, int32_t offset);
// The same for a letter in a mailbox file the caller has open (neither
// opened nor closed here); name is what becomes the current article file.
int display_open_message(const std::string& name, FILE* f, int32_t offset);

enum message_kind { kind_other = 0, kind_local_post = 1, kind_append = 2 };
struct draft;
// Write the headers and the body of a draft into path: a new file, or the
// end of an existing one for kind_append; a network letter (from_line)
// starts with a "From " line. 0 or -1.
int write_message(const draft& d, const std::string& path, message_kind kind, bool from_line = false);
// Copy the body of s to the end of path, opened with mode ("ab", "a", "w").
int append_body(const std::string& path, const msgsource& s, const char* mode);
// The same for the body of a draft.
int append_body(const std::string& path, const draft& d, const char* mode);
// The line buffer to a new file; 0 or -1.
int writefile(const std::string& path);
// A file into the line buffer. A file that does not open is, with ask and
// a name, offered for creation ("Create name?"); the answer is the result.
bool readfile(const std::string& path, bool ask);

// Fill the line buffer with the quoted body of s under a "writes:" line,
// build the reply headers and remind the caller to trim the quote.
void quote_message(const msgsource& s);
// Add the signature file name (from the caller's home directory, else the
// system's "sig") to the text being written. Nothing for an empty name.
void append_signature(const std::string& name);
