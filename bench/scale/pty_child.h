// Starting a program on a pseudo-terminal of its own (80 x 25, its session
// leader), for the benchmarks that time a program up to what it shows.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// The child's id, with `master` set to the terminal's master side and
// `started` to the moment just before the fork; -1 when no terminal or
// process could be made. The program is looked up in PATH.
inline pid_t start_on_pty(const std::vector<std::string>& argv, int& master,
                          std::chrono::steady_clock::time_point& started) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  std::string slave = ptsname(master);
  started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(127);
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(fd, TIOCSWINSZ, &ws);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    close(master);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) close(master);
  return pid;
}

}  // namespace bench
