// Child programs: what DOS's program execution and COMSPEC gave the
// original, done with fork and exec.
//
// A program is started with its words as argv; no shell ever sees them.
// The command interpreter is asked for only by run_command_line of the
// extern commands, and is $COMSPEC when set, else /bin/sh, run with -c.
//
// The child gets the standard descriptors the caller names (or this
// program's own), the default signal dispositions, and no other open file
// of ours: log files, the password file and the index stay with the BBS.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct child_setup {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  int stdin_fd = -1;              // -1: this program's own
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Make stdin_fd (a terminal, e.g. a pseudo-terminal's slave side) the
  // child's controlling terminal in a session of its own.
  bool controlling_tty = false;
};

// Start the program; its process id, or -1 with errno set when it could not
// be started (fork failed, or exec failed: no such file, not executable).
// A file that is executable but no binary and has no "#!" line is run by
// /bin/sh, as the shells and execvp do.
pid_t start_child(const child_setup& setup);

// Wait for the child to end. Its exit code (0..255), or -1 with errno EINTR
// when a signal killed it.
int wait_child(pid_t pid);

// Without waiting: true, and *result as wait_child gives it, once the child
// has ended.
bool child_finished(pid_t pid, int* result);

// End a child that must go (the caller hung up): SIGHUP, and SIGKILL when it
// is still there after grace_ms. The child is reaped.
void end_child(pid_t pid, int grace_ms);

// start_child and wait_child; -1 with errno when it could not be started.
int run_child(const child_setup& setup);

// The program a command word names: "\" read as "/", a name without "/"
// taken from bin_dir. A path that does not exist as written is looked up
// without regard to case in its directory; the path as written when nothing
// matches.
std::string program_path(const std::string& name, const std::string& bin_dir);

// The terminal on standard input while a child runs on the local console:
// the console keeps it in raw mode for the BBS; a child gets the usual line
// mode (echo, line editing, signal keys) and the BBS its own mode back
// afterwards. Nothing happens when standard input is no terminal.
void terminal_to_child();
void terminal_from_child();

// $COMSPEC when set and not empty, else /bin/sh.
std::string command_interpreter();

// The characters a POSIX shell would act on: < > | & ; ` $ ( ) { } \ " '
// * ? [ ] ~ ! and newline.
bool has_shell_metachar(const std::string& text);
