// The text of the message being written: the lines typed into the line
// editor, quoted text, a text file read for editing, signature lines. When
// the text-in-file flag is set the text is instead the whole work file
// (an external editor's or an upload's).
//
// Lines are numbered 1..count as the caller sees them; line(i) is line i.
#pragma once
#include <string>
#include <vector>

constexpr size_t buffer_line_max = 84;  // the length of an input line

struct line_buffer {
  std::vector<std::string> lines;  // lines[0] is line 1
  bool in_file = false;            // the text is the work file, not these lines
  std::string work_file;

  int count() const { return static_cast<int>(lines.size()); }
  // Lines the buffer can hold: the static "buflines" less 2.
  int capacity() const;
  bool full() const { return count() >= capacity(); }
  std::string& line(int i) { return lines[static_cast<size_t>(i - 1)]; }
  void clear() { lines.clear(); }
  // Add a line at the end, cut to 84 characters; false when full.
  bool add(std::string text);
  // Put a line before line i (1..count+1), cut to 84 characters; the
  // lines from i on move down. False when full or i is outside.
  bool insert(int i, std::string text);
  // Remove lines first..last (1-based, first <= last, both within the
  // buffer); the following lines move up.
  void remove(int first, int last);
};

extern line_buffer linebuffer;
