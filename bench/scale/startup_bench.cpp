// Start-up to the login prompt, side by side with a bare process start.
// Each run starts the program on a pseudo-terminal of its own and stops the
// clock when "Login or NEW: " appears (for /bin/true: when it has ended);
// the two are run alternately so that both see the same machine.
//
// Judged by: the median start-up of "kobble local" over the median of
// /bin/true (within 1.5). bench/scale/startup.sh prepares a system of
// 100,000 accounts and 1,000 forums and runs this.
//
//   build/bin/bench_startup <static file> [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pty_child.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Seconds from the start until the program shows `until` (or ends, when
// `until` is empty); negative when it never did.
double time_run(const std::vector<std::string>& argv, const char* until) {
  clock_type::time_point start;
  int master = -1;
  pid_t pid = bench::start_on_pty(argv, master, start);
  if (pid < 0) return -1;
  std::string seen;
  double took = -1;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) {
      if (!*until) took = std::chrono::duration<double>(clock_type::now() - start).count();
      break;
    }
    seen.append(buf, static_cast<size_t>(n));
    if (*until && seen.find(until) != std::string::npos) {
      took = std::chrono::duration<double>(clock_type::now() - start).count();
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_startup <static file> [runs]\n");
    return 1;
  }
  setenv("KOBBLE", argv[1], 1);
  setenv("TERM", "vt100", 1);
  int runs = argc > 2 ? atoi(argv[2]) : 100;
  std::string self = argv[0];
  std::string kobble = self.substr(0, self.rfind('/') + 1) + "kobble";
  std::vector<double> bare, bbs;
  for (int i = 0; i < runs; ++i) {
    double t = time_run({"/bin/true"}, "");
    double k = time_run({kobble, "local"}, "Login or NEW: ");
    if (t < 0 || k < 0) {
      fprintf(stderr, "bench_startup: a run did not reach its end (kobble: %s)\n", k < 0 ? "no login prompt" : "ok");
      return 1;
    }
    bare.push_back(t);
    bbs.push_back(k);
  }
  double b = median(bare), k = median(bbs);
  printf("/bin/true: %.0f us, kobble to the login prompt: %.0f us (medians of %d runs)\n", b * 1e6, k * 1e6, runs);
  printf("ratio kobble / /bin/true:     %.2f (goal: at most 1.5)\n", k / b);
  return 0;
}
