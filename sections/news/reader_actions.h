// What the news reader hands to other modules: posting, followups and
// cancels, answering and forwarding by mail, saving to a file and
// downloading. The reader calls them through this table, whose rows are
// the modules' operations; tests point them at fakes.
#pragma once
#include <string>

struct reader_actions {
  // Post in the current forum.
  void (*post)();
  // Follow up the article shown last; targets is the command's argument
  // (empty: the article's own groups).
  void (*followup)(const std::string& targets);
  // Cancel the current article (prepared as current_source); may rescan
  // the forum.
  void (*cancel)();
  // Answer the current article by mail with it quoted, to this address.
  void (*mail_reply)(const std::string& destination);
  // Forward the current article unchanged; an empty destination is asked.
  void (*forward)(const std::string& destination);
  // Append the current article to a file ("messages" when the argument
  // names none).
  void (*write_article)(const std::string& argument);
  // Send the file to the caller with the caller's transfer protocol.
  void (*download)(const std::string& path);
};
extern reader_actions reader_action;

// The table with every row telling the caller the command is not there,
// for tests that fake only some rows.
reader_actions unavailable_reader_actions();
