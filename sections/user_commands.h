// The small built-in commands of the prompt that belong to no larger
// section: the caller's status and profile, the user list and finger, the
// admin logs, the caller's home directory, cookies, the journal and plan,
// paging the sysop, poof, and a few information commands.
//
// Every handler receives the command line it was typed with (verb, words,
// rest); the command table names them.
#pragma once
#include <string>
#include <vector>

#include "editor/line_editor.h"
#include "sections/files/files.h"
#include "sections/mail/mail.h"
#include "term/line_input.h"
#include "users/profile.h"

// What these commands need from the other sections and the editor, as
// pointers the tests point at fakes. The defaults are the real operations
// (editor/line_editor.h, sections/mail/mail.h, sections/files/files.h).
struct user_command_seams {
  // The text file editor (edit, plan, journal): edit the file at path,
  // asking whether to create it when it is missing; true when the file was
  // written.
  bool (*edit_text_file)(const std::string& path, bool ask_to_create) = ::edit_text_file;
  // Mail destinations: a name expanded by the mail addressing (mode 2 for
  // finger, 3 for expand) into its addresses.
  std::vector<std::string> (*expand_address)(const std::string& name, int mode) = expand_addresses;
  // Letters in an account's main mailbox.
  long (*mailbox_letters)(const std::string& login_name) = ::mailbox_letters;
  // The files section: list the files matching a pattern (since 0: no date
  // limit), and change the current directory with the area checks (0 or
  // -1).
  void (*list_files)(const std::string& pattern, long since) = ::list_files;
  int (*area_enter)(const std::string& path) = ::area_enter;
};
extern user_command_seams user_seam;

// profile_editor and resolve_user_file: see users/profile.h.

// A voting topic newer than the caller's voting index waits (R/vote/current).
bool vote_waiting();

// The text forms the commands show, for the commands and their tests.
// A path as the caller sees it: lower case, "/" separators, no drive.
std::string display_path(const std::string& path);
// The current directory in that form.
std::string current_directory_text();
// One line of the user list.
std::string userlist_line(const std::string& name, const std::string& identity, long last_login,
                          const std::string& comment);
// The environment report of the memory command.
std::string memory_report();
// The "Edit %s" event of a written file.
std::string edit_event_text(const std::string& path);

// The handlers.
void status_command(const command_line& line);
void users_command(const command_line& line);
void finger_command(const command_line& line);
void expand_command(const command_line& line);
void list_command(const command_line& line);
void events_command(const command_line& line);
void show_command(const command_line& line);
void tail_command(const command_line& line);
void type_command(const command_line& line);
void dir_command(const command_line& line);
void edit_command(const command_line& line);
void delete_command(const command_line& line);
void rename_command(const command_line& line);
void cd_command(const command_line& line);
void home_command(const command_line& line);
void plan_command(const command_line& line);
void journal_command(const command_line& line);
void cookie_command(const command_line& line);
void chat_command(const command_line& line);
void poof_command(const command_line& line);
void date_command(const command_line& line);
void baud_command(const command_line& line);
void term_command(const command_line& line);
void memory_command(const command_line& line);
void version_command(const command_line& line);

// Pieces the handlers are made of.
void finger(const std::string& name);
// A log of the admin directory, by name as typed, with a count (-1 when
// none was given).
void show_log(const std::string& name, long count);
void cookie_add_dialogue();
void list_cookies(long count);  // count -1: the whole file
