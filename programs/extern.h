// Extern commands: the sysop's own commands and the program's hooks, kept
// in text files in R/extern, and the programs they start.
//
// An extern file holds entries, one a line: an optional name, then options
// "/name", "/name=word" or "/name=\"some text\"". A word typed at the
// command prompt that names such a file runs one of its entries; the
// program itself runs the entries of "_system" at fixed moments ("login",
// "newuser", "command", "execute", "shell", "news", "mail", "packls",
// "fax", "chrome", "poll"), and other modules look up "_editors", "_send"
// and "_receive".
//
// Text the caller chose never reaches another program as anything but
// plain words: not as an option (a word that begins with "-"), not with a
// control character, and not through the command interpreter with a shell
// metacharacter (outside sysop mode; see run_entry).
#pragma once
#include <optional>
#include <string>
#include <vector>

struct extern_entry {
  std::string name;
  int access = -100;                  // lowest pw_access allowed
  int age = 0;                        // read, not used
  std::string command;                // template; %i is the argument text
  std::optional<std::string> dir;     // directory to run in
  bool drop = false;                  // hang up first
  bool event = false;                 // "extern: %s" in the events log
  int exit = -1;                      // 0 or more: end the program with it instead
  std::optional<std::string> group;   // group numbers allowed
  int local = 1;                      // typed commands: 1 redirects the console to the caller
  bool log = false;                   // the command into the "extern" log
  std::optional<std::string> logout;  // end the call with this reason (typed commands)
  std::optional<std::string> pass;    // read, not used
  int priv = -100;                    // lowest pw_privilege allowed
  bool reload = false;                // load the account again afterwards
  bool reset = false;                 // re-open the line afterwards (remote calls)
  bool result = false;                // keep the result in pw_vote_index
  bool screen = false;                // lift the status-line guard while it runs
  int shell = 0;                      // 0 program, 1 command interpreter, 2 command line of the BBS
  bool slash = false;                 // DOS "\" separators in %i; nothing to do here
  bool slip = false;                  // skip the file-name check of %i
  std::optional<std::string> then;    // command line run afterwards
  bool kobble = false;                // shortcut for shell 2
};

// One entry line (not empty, not a comment) into an entry; every field
// starts at its default, unknown options are ignored.
extern_entry parse_extern_line(const std::string& line);
// The entries of a file in order; false when it cannot be read.
bool read_extern_file(const std::string& path, std::vector<extern_entry>& entries);
// R/extern/<name>; a name that is not there as written is looked up
// without regard to case.
std::string extern_path(const std::string& name);

// The access check of an entry (level, privilege, group), with its
// messages; always passes with no one logged in or in sysop mode.
bool extern_access_ok(const extern_entry& entry);

// True when no value the caller chose (login name, identity, real name,
// rank, fake level, phone, last caller) that the template inserts holds a
// shell metacharacter or a control character, or a word that begins with
// "-"; always true in sysop mode. A text expanded from such a template and
// handed to an entry as its argument (a captive account's command line, a
// signup "do" line) is caller text when this is false.
bool caller_values_safe(const std::string& templ);

// Run the named entry of R/extern/<file>. The argument text (empty for
// none) becomes %i; input_file, when given, is the program's standard
// input. caller_text marks an argument the caller chose (a mail address,
// a file name, a login name): outside sysop mode no word of it may begin
// with "-", it may hold no control character, and with /shell=1 no shell
// metacharacter; otherwise nothing runs. The result, -1 on failure.
int foreign(const std::string& file, const std::string& entry_name, const std::string& argument,
            const char* input_file, bool redirect, bool caller_text = false);
// The file has the entry and the caller's access level reaches its
// "access" (always, with no one logged in).
bool extern_exists(const std::string& file, const std::string& entry_name);

// The hooks of "_system": foreign("_system", entry, ...). The news store
// hands an article on with run_system_hook("news", path, path.c_str()).
int run_system_hook(const char* entry, const std::string& argument = "", const char* input_file = nullptr,
                    bool redirect = false, bool caller_text = false);
bool system_hook_exists(const char* entry);

// A word typed at the command prompt (lower case) with the rest of its
// line. False when R/extern/<word> does not exist (nothing was done).
bool run_extern_command(const std::string& word, const std::string& rest);

// Run one parsed entry with the argument text already set (see
// set_argument_text in programs/seams.h). caller_text as for foreign.
// *error (when given) receives errno of a failure, for the events log.
int run_entry(const extern_entry& entry, bool redirect, bool caller_text = false, int* error = nullptr);

// Start a program (words[0], taken from the "bin" directory when it has no
// "/") with the words as its arguments and wait for it: its exit code, or
// -1 when it could not be started ("spawn: Execution failed. Check extern
// files.").
int spawn(bool redirect, const std::vector<std::string>& words);
// Run a text through the command interpreter ($COMSPEC or /bin/sh, -c).
int run_command_line(bool redirect, const std::string& text);

// Replace "execute.bat" in the "bin" directory with the text and a line
// feed (a shell script).
void write_execute(const std::string& text);

// The shell command (sysop mode only), with the rest of its line.
void shell_command(const std::string& rest);
