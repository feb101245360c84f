// Hanging up at the login prompt: the caller's terminal closes and the call
// ends the way every call ends, by the exception that run_call catches (the
// first one the program throws). Each run starts "kobble local" on a
// pseudo-terminal of its own, waits for "Login or NEW: ", closes the
// terminal and stops the clock when the program has ended.
//
// Judged by: the median time from the close to the end of the program, and,
// with --callgrind, the instructions the program runs from the prompt to its
// end (goal: well under 1,000,000). bench/scale/hangup.sh prepares a copy of
// the sample system and runs this.
//
//   build/bin/bench_hangup <static file> [runs]
//   build/bin/bench_hangup <static file> --callgrind
#include <fcntl.h>
#include <poll.h>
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
#include <fstream>
#include <string>
#include <vector>

#include "pty_child.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct run_result {
  double startup = -1;  // seconds from the start to the prompt
  double hangup = -1;   // seconds from the close to the end
  int status = -1;      // the wait status
};

// Starts argv on a new pseudo-terminal, waits (at most 60 s) for the
// login prompt, runs `at_prompt` with the child's id, then closes the
// terminal and waits for the child to end.
template <class F>
run_result run_once(const std::vector<std::string>& argv, F at_prompt) {
  run_result r;
  clock_type::time_point start;
  int master = -1;
  pid_t pid = bench::start_on_pty(argv, master, start);
  if (pid < 0) return r;
  std::string seen;
  char buf[4096];
  auto deadline = start + std::chrono::seconds(60);
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count());
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find("Login or NEW: ") != std::string::npos) {
      r.startup = std::chrono::duration<double>(clock_type::now() - start).count();
      break;
    }
  }
  if (r.startup < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return r;
  }
  at_prompt(pid);
  auto closed = clock_type::now();
  close(master);
  waitpid(pid, &r.status, 0);
  r.hangup = std::chrono::duration<double>(clock_type::now() - closed).count();
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One run under callgrind, its counters zeroed at the prompt: the
// instructions of the hang-up alone. Returns -1 when it could not be counted.
long long hangup_instructions(const std::string& kobble) {
  char dir[] = "/tmp/kbhangupXXXXXX";
  if (!mkdtemp(dir)) return -1;
  std::string out = std::string(dir) + "/callgrind.out";
  run_result r =
      run_once({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, kobble, "local"}, [](pid_t pid) {
        std::string zero = "setsid -w callgrind_control -z " + std::to_string(pid) + " >/dev/null 2>&1";
        if (system(zero.c_str()) != 0) fprintf(stderr, "bench_hangup: callgrind_control failed\n");
      });
  long long total = -1;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      total = atoll(line.c_str() + line.find(':') + 1);
  std::remove(out.c_str());
  rmdir(dir);
  return r.hangup < 0 ? -1 : total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_hangup <static file> [runs | --callgrind]\n");
    return 1;
  }
  setenv("KOBBLE", argv[1], 1);
  setenv("TERM", "vt100", 1);
  std::string self = argv[0];
  std::string kobble = self.substr(0, self.rfind('/') + 1) + "kobble";
  if (argc > 2 && strcmp(argv[2], "--callgrind") == 0) {
    long long n = hangup_instructions(kobble);
    if (n < 0) {
      fprintf(stderr, "bench_hangup: the hang-up could not be counted\n");
      return 1;
    }
    printf("instructions from the login prompt to the end: %lld (goal: under 1000000)\n", n);
    return 0;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 50;
  std::vector<double> up, down;
  for (int i = 0; i < runs; ++i) {
    run_result r = run_once({kobble, "local"}, [](pid_t) {});
    if (r.hangup < 0) {
      fprintf(stderr, "bench_hangup: run %d never showed the login prompt\n", i + 1);
      return 1;
    }
    if (!WIFEXITED(r.status)) {
      fprintf(stderr, "bench_hangup: run %d did not end by itself (wait status %d)\n", i + 1, r.status);
      return 1;
    }
    up.push_back(r.startup);
    down.push_back(r.hangup);
  }
  printf("start-up to the prompt: %.0f us, hang-up to the end: %.0f us (medians of %d runs)\n", median(up) * 1e6,
         median(down) * 1e6, runs);
  return 0;
}
