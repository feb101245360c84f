// The small built-in commands of the prompt that belong to no larger
// section: the caller's status and profile, the user list and finger, the
// admin logs, the caller's home directory, cookies, the journal and plan,
// paging the sysop, poof, and a few information commands.
//
// Every handler takes no arguments and reads input_line, as the command
// interpreter leaves it. install_user_commands points the interpreter's
// rows at them (and the terminal's voting notice at vote_waiting).
#pragma once
#include <string>
#include <vector>

void install_user_commands();

// What these commands need from sections that stand on their own. Each
// pointer starts empty; the owning module sets it when it is built. An
// empty pointer makes the command say that the service is not available
// (or, where noted, do the plain job itself).
struct user_command_seams {
  // The text file editor (edit, plan, journal): edit the file at path,
  // asking whether to create it when it is missing; true when the file was
  // written.
  bool (*edit_text_file)(const std::string& path, bool ask_to_create) = nullptr;
  // Mail destinations: a name expanded by the mail addressing (mode 2 for
  // finger, 3 for expand) into its addresses. Empty: expand says it is not
  // available, finger takes the name as it stands.
  std::vector<std::string> (*expand_address)(const std::string& name, int mode) = nullptr;
  // Letters in an account's main mailbox. Empty: counted from the size of
  // its index file.
  long (*mailbox_letters)(const std::string& login_name) = nullptr;
  // The files section: list the files matching a pattern (since 0: no date
  // limit), and change the current directory with the area checks (0 or
  // -1). Empty: dir says it is not available; cd changes directory plainly.
  void (*list_files)(const std::string& pattern, long since) = nullptr;
  int (*area_enter)(const std::string& path) = nullptr;
};
extern user_command_seams user_seam;

// resolve_user_file: the file a caller names for type, tail, dir, edit and
// delete. In sysop mode any path (relative to the current directory);
// otherwise a plain name in the caller's home directory, which is created
// when missing. Empty when the name is refused (with a message).
std::string resolve_user_file(const std::string& name);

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
void status_command();
void users_command();
void finger_command();
void expand_command();
void list_command();
void events_command();
void show_command();
void tail_command();
void type_command();
void dir_command();
void edit_command();
void delete_command();
void rename_command();
void cd_command();
void home_command();
void plan_command();
void journal_command();
void cookie_command();
void chat_command();
void poof_command();
void date_command();
void baud_command();
void term_command();
void memory_command();
void version_command();

// Pieces the handlers are made of.
void profile_editor();
void finger(const std::string& name);
// A log of the admin directory, by name as typed, with a count (-1 when
// none was given).
void show_log(const std::string& name, long count);
void cookie_add_dialogue();
void list_cookies(long count);  // count -1: the whole file
