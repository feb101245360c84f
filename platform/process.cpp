// Starting and waiting for child programs (see process.h).
//
// An exec failure must come back as a failure to start, not as an exit code
// the program chose: the child reports its errno through a close-on-exec
// pipe, which stays silent when exec succeeds.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_names.h"

namespace {

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
struct exec_plan {
  std::vector<char*> argv;
  std::vector<char*> sh_argv;  // /bin/sh path args... for a script without "#!"
};

[[noreturn]] void child_fail(int report_fd) {
  int err = errno;
  ssize_t n = write(report_fd, &err, sizeof err);
  (void)n;
  _exit(127);
}

// Put each source on its standard descriptor, even when sources sit on low
// numbers: each is first copied above 2 so that no dup2 overwrites another.
bool place_descriptors(const int source[3]) {
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    moved[i] = -1;
    if (source[i] < 0) continue;
    moved[i] = fcntl(source[i], F_DUPFD, 3);
    if (moved[i] < 0) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] < 0) continue;
    if (dup2(moved[i], i) < 0) return false;
  }
  for (int i = 0; i < 3; ++i)
    if (moved[i] >= 0) close(moved[i]);
  return true;
}

// Every descriptor from 3 up closes at exec; the report pipe is already
// close-on-exec and must stay open until then.
void close_other_descriptors() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = 3; fd < limit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void run_in_child(const child_setup& setup, exec_plan& plan, int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) signal(sig, SIG_DFL);

  if (setup.controlling_tty) {
    setsid();
    if (setup.stdin_fd >= 0) ioctl(setup.stdin_fd, TIOCSCTTY, 0);
  }
  int source[3] = {setup.stdin_fd, setup.stdout_fd, setup.stderr_fd};
  if (!place_descriptors(source)) child_fail(report_fd);
  close_other_descriptors();

  execv(plan.argv[0], plan.argv.data());
  if (errno == ENOEXEC) execv("/bin/sh", plan.sh_argv.data());
  child_fail(report_fd);
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  errno = EINTR;
  return -1;
}

}  // namespace

pid_t start_child(const child_setup& setup) {
  if (setup.argv.empty() || setup.argv[0].empty()) {
    errno = ENOENT;
    return -1;
  }
  exec_plan plan;
  for (const auto& word : setup.argv) plan.argv.push_back(const_cast<char*>(word.c_str()));
  plan.argv.push_back(nullptr);
  static char sh_name[] = "sh";
  plan.sh_argv.push_back(sh_name);
  for (const auto& word : setup.argv) plan.sh_argv.push_back(const_cast<char*>(word.c_str()));
  plan.sh_argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // Keep the pipe off the standard descriptors, which the child replaces.
  for (int& fd : report) {
    if (fd > 2) continue;
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (high < 0) {
      int err = errno;
      close(report[0]);
      close(report[1]);
      errno = err;
      return -1;
    }
    close(fd);
    fd = high;
  }
  // Whatever this program has buffered for the screen goes out before the
  // child writes to the same terminal.
  fflush(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    errno = err;
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    run_in_child(setup, plan, report[1]);
  }
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = child_errno;
    return -1;
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return decode_status(status);
}

bool child_finished(pid_t pid, int* result) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return false;
  if (r < 0) {
    if (result) *result = -1;
    return true;
  }
  if (result) *result = decode_status(status);
  return true;
}

void end_child(pid_t pid, int grace_ms) {
  int result;
  if (child_finished(pid, &result)) return;
  kill(pid, SIGHUP);
  for (int waited = 0; waited < grace_ms; waited += 10) {
    if (child_finished(pid, &result)) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  wait_child(pid);
}

int run_child(const child_setup& setup) {
  pid_t pid = start_child(setup);
  if (pid < 0) return -1;
  return wait_child(pid);
}

std::string program_path(const std::string& name, const std::string& bin_dir) {
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.find('/') == std::string::npos) path = bin_dir + "/" + path;
  return file_in_any_case(path);
}

namespace {
// The terminal modes of the BBS, saved around a child program: one
// controlling terminal per process.
bool terminal_saved = false;
termios bbs_mode;  // the BBS's own modes, put back after a child
// The console's terminal: standard input, or standard output when only
// the screen is one (its output processing is off while the BBS runs).
int terminal_fd = STDIN_FILENO;
}  // namespace

void terminal_to_child() {
  // What the program wrote goes out under its own output rules, before
  // the terminal adds a carriage return to each line feed for the child.
  fflush(nullptr);
  terminal_saved = false;
  terminal_fd = isatty(STDIN_FILENO) ? STDIN_FILENO : STDOUT_FILENO;
  if (!isatty(terminal_fd) || tcgetattr(terminal_fd, &bbs_mode) != 0) return;
  terminal_saved = true;
  termios line_mode = bbs_mode;
  line_mode.c_iflag |= ICRNL | IXON;
  line_mode.c_oflag |= OPOST | ONLCR;
  line_mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  line_mode.c_cc[VMIN] = 1;
  line_mode.c_cc[VTIME] = 0;
  tcsetattr(terminal_fd, TCSADRAIN, &line_mode);
}

void terminal_from_child() {
  if (!terminal_saved) return;
  tcsetattr(terminal_fd, TCSADRAIN, &bbs_mode);
  terminal_saved = false;
}

std::string command_interpreter() {
  const char* comspec = getenv("COMSPEC");
  if (comspec && *comspec) return comspec;
  return "/bin/sh";
}

bool has_shell_metachar(const std::string& text) {
  return text.find_first_of("<>|&;`$(){}\\\"'*?[]~!\n") != std::string::npos;
}
