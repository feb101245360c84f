// A draft: a message as the editor hands it on, its headers and its body.
// Posting, mail delivery and the mail-to-news pipe take one as a value; what
// they change on the way (a forum's Newsgroups, an anonymous From) they
// change in their copy.
#pragma once
#include <string>
#include <vector>

#include "editor/headers.h"
#include "editor/message.h"

struct draft {
  header_table headers = fresh_header_table();
  // Where the body is: a work file or a stretch of a file (in_file), else
  // the lines below.
  msgsource body;
  std::vector<std::string> lines;
};

// The message the editor holds: the header table and the text of the line
// buffer (or its work file).
draft take_draft();

// The headers of a message file as a table, leaving the header table of the
// message shown as it is.
header_table read_header_table(const msgsource& s);
