// The article numbers present in a forum directory.
//
// A number is the leading decimal digits of a plain file's name ("12" and
// "12.old" both count as 12); names that do not begin with a digit, the
// number 0, numbers beyond 32 bits and anything that is not a plain file
// (a directory, a device, a pipe) are not articles.
//
// Listing a large newsgroup directory costs far more than anything else
// the reader does, and stepping over gaps needs the listing again and
// again, so each directory's listing is kept and reused for as long as the
// directory's modification time shows no change. A listing taken within a
// moment of the directory's last change is not trusted, because a file
// added in the same clock tick would leave the time as it was.
#pragma once
#include <string>
#include <vector>

// The numbers in ascending order; empty when the directory is missing or
// cannot be listed. The list stays valid until the next call.
const std::vector<long>& article_numbers(const std::string& dir);
// Is there a plain file at this path?
bool article_file_exists(const std::string& path);
// The article number a file name stands for, or 0.
long article_number_of(const char* name);
// Drop every listing kept (each is otherwise checked against its
// directory's modification time before use).
void forget_article_listings();
