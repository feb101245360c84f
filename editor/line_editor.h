// Entering the text of a message: every posting, letter, plan, journal
// entry and file description is written here.
//
// The built-in line editor works on any terminal: the caller types lines
// (with word wrap) until a control line ("/" for the menu, "/s" to save,
// "/q" to quit), and the "Edit> " menu lists, edits, inserts, deletes,
// reads files and uploads. A caller may instead choose an external editor
// (an entry of the extern file "_editors"), which runs on the work file
// "_edit". Either way the text ends up in the line buffer, or in a work
// file with the buffer's text-in-file flag set (editor/linebuffer.h); the
// message writers of editor/message.h take it from there.
#pragma once
#include <string>

// Set by "S A" at the menu: the caller asks to post anonymously. Stays as
// the last S command left it until the call ends.
extern bool anonymousflag;

// What the editor needs from other modules, pointed at them when they are
// set up.
bool no_receive_file(const std::string& path);  // false: no transfer
struct editor_seams {
  // Receive one file from the caller with the caller's transfer protocol
  // into path (the files section's receive_file); true when the transfer
  // succeeded. The files section is above the editor: app/wiring.cpp
  // connects it; until then every upload is unsuccessful.
  bool (*receive_file)(const std::string& path) = no_receive_file;
};
extern editor_seams editor_seam;

// Enter a message. introduction: greet a line-editor caller with how to
// end; prefilled: the buffer already holds text (quoted, or a file read for
// editing) and the caller starts at the menu. True when there is text to
// use: in the line buffer, or in the work file when linebuffer.in_file is
// set. False when the caller quit or the text is empty.
bool enter_message(bool introduction, bool prefilled);

// The message text has been used (stored, sent): delete its work file, if
// it was in one.
void finish_message_text();

// Edit a text file of the caller (plan, journal, any file named by the edit
// command): with an external editor directly, otherwise read into the
// buffer, edited and written back whole. ask_to_create offers to create a
// missing file. True when the file was written.
bool edit_text_file(const std::string& path, bool ask_to_create);

// The external editor the caller uses here (the console editor on the
// local console), or an empty text for the line editor. An editor that
// "_editors" does not offer to the caller counts as the line editor.
std::string caller_editor();
