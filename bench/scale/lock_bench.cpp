// Calls posting at once: N processes save M postings each into one LOCAL
// forum with file sharing on, as N nodes would. Every save takes the
// data file's lock (the message counter), writes the article and takes the
// next free number in the forum directory's turn; a node that finds the
// lock or the turn taken waits for it.
//
// Each save is timed whole, and split by the lock clock into the time it
// waited for a lock or turn and the time it held one (what the other nodes
// wait for); beside them, the processor time it used and whether it was
// preempted (an involuntary context switch during the save). Judged by:
// the 99th percentile of the save time over the median (within 3). The
// forum must hold exactly N x M articles numbered 1..N x M.
//
// Two ways to post:
// - back to back (the default): every node saves its next posting the
//   moment the last is done, so each node is a process that never sleeps,
//   the worst a busy system can meet;
// - paced ("think" milliseconds): a node waits that long (give or take
//   half, at random) between saves, as a node waits for its caller's next
//   key before it saves; a posting then starts in a process that was
//   asleep, as in a call.
//
// With busy loops given, that many processes spin on this machine while
// the posts run (each for at most two minutes, and ended when the posts
// are done), so that the nodes compete for the processors as on a busy
// system; the load average is shown before and after. Beside the saves, a
// plain computation as long as a save's median processor time is timed in
// the same way under the same load: what the machine alone does to a
// piece of work that short.
//
//   build/bin/bench_lock [nodes] [posts per node] [busy loops] [think ms]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <numeric>
#include <random>

#include "bench/scale/news_setup.h"
#include "platform/file_share.h"
#include "sections/news/article_dir.h"

namespace {

// One save, as its node saw it; microseconds.
struct sample {
  double total, wait, hold, cpu, preempted, first;
};

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

long involuntary_switches() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_nivcsw;
}

std::string load_average() {
  char text[128] = "";
  FILE* f = fopen("/proc/loadavg", "r");
  if (f) {
    if (!fgets(text, sizeof text, f)) text[0] = 0;
    fclose(f);
  }
  return std::string(text);
}

void pause_us(double us) {
  if (us <= 0) return;
  timespec ts{static_cast<time_t>(us / 1e6), static_cast<long>(std::fmod(us, 1e6) * 1e3)};
  nanosleep(&ts, nullptr);
}

sample save_one(const std::string& forum, const std::string& subject) {
  lock_clock before = lock_times();
  long switched = involuntary_switches();
  double cpu = thread_cpu_us();
  auto start = bench::clock_type::now();
  if (!bench::save_post(forum, subject)) _exit(1);
  sample s{};
  s.total = bench::seconds_since(start) * 1e6;
  s.cpu = thread_cpu_us() - cpu;
  s.preempted = involuntary_switches() != switched ? 1 : 0;
  lock_clock after = lock_times();
  s.wait = static_cast<double>(after.wait_ns - before.wait_ns) / 1e3;
  s.hold = static_cast<double>(after.hold_ns - before.hold_ns) / 1e3;
  return s;
}

// A computation of about `us` microseconds of processor time, timed as a
// save is; the spin count per microsecond is found once, on a quiet start.
volatile unsigned long sink = 0;
void spin(long rounds) {
  for (long k = 0; k < rounds; ++k) sink = sink + 1;
}
long rounds_per_us() {
  double cpu = thread_cpu_us();
  spin(20000000);
  return static_cast<long>(20000000 / std::max(thread_cpu_us() - cpu, 1.0));
}

sample compute_one(long rounds) {
  long switched = involuntary_switches();
  double cpu = thread_cpu_us();
  auto start = bench::clock_type::now();
  spin(rounds);
  sample s{};
  s.total = bench::seconds_since(start) * 1e6;
  s.cpu = thread_cpu_us() - cpu;
  s.preempted = involuntary_switches() != switched ? 1 : 0;
  return s;
}

// Run `nodes` processes, each doing `each` times what `one` does (with the
// pause between), all started at once; every sample of all of them.
template <class F>
std::vector<sample> run_nodes(int nodes, int each, double think_ms, F one, bool& ok) {
  int ready[2], results[2];
  if (pipe(ready) != 0 || pipe(results) != 0) exit(1);
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    if (pid < 0) exit(1);
    if (pid == 0) {
      close(ready[1]);
      close(results[0]);
      char go;
      if (read(ready[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
      std::mt19937 random(static_cast<unsigned>(node) * 7919u + 1);
      std::uniform_real_distribution<double> think(think_ms * 500, think_ms * 1500);
      std::vector<sample> got;
      for (int i = 0; i < each; ++i) {
        if (think_ms > 0) pause_us(think(random));
        got.push_back(one(node, i));
        got.back().first = i == 0;
      }
      size_t bytes = got.size() * sizeof(sample);
      if (write(results[1], got.data(), bytes) != static_cast<ssize_t>(bytes)) _exit(2);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(ready[0]);
  close(results[1]);
  close(ready[1]);
  std::vector<sample> all;
  sample buf[32];
  std::string pending;
  ssize_t got;
  while ((got = read(results[0], buf, sizeof buf)) > 0)
    pending.append(reinterpret_cast<char*>(buf), static_cast<size_t>(got));
  close(results[0]);
  for (size_t at = 0; at + sizeof(sample) <= pending.size(); at += sizeof(sample)) {
    sample s;
    memcpy(&s, pending.data() + at, sizeof s);
    all.push_back(s);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all;
}

// The field of the samples whose `which` is `is` (every sample when
// which is null).
std::vector<double> column(const std::vector<sample>& v, double sample::*field, double sample::*which = nullptr,
                           double is = 0) {
  std::vector<double> out;
  for (const auto& s : v)
    if (!which || s.*which == is) out.push_back(s.*field);
  return out;
}

void report_line(const char* what, const std::vector<double>& v) {
  double median = bench::percentile(v, 0.5), p99 = bench::percentile(v, 0.99);
  printf("  %-30s median %9.1f us  p99 %9.1f us  p99/median %6.2f\n", what, median, p99,
         median > 0 ? p99 / median : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = argc > 1 ? atoi(argv[1]) : 8;
  int each = argc > 2 ? atoi(argv[2]) : 50;
  int busy = argc > 3 ? atoi(argv[3]) : 0;
  double think_ms = argc > 4 ? atof(argv[4]) : 0;
  long per_us = rounds_per_us();
  std::vector<pid_t> spinners;
  for (int i = 0; i < busy; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      auto until = bench::clock_type::now() + std::chrono::minutes(2);
      volatile unsigned long spin = 0;
      while (bench::clock_type::now() < until)
        for (int k = 0; k < 100000; ++k) spin = spin + 1;
      _exit(0);
    }
    if (pid > 0) spinners.push_back(pid);
  }
  if (busy > 0) usleep(200 * 1000);  // the loops are running
  std::string load_before = load_average();
  std::string root = bench::make_news_system("busy /keep=0\n");
  std::filesystem::create_directories(root + "/news/busy");
  set_file_sharing(true);

  bool ok = true;
  auto began = bench::clock_type::now();
  std::vector<sample> saves = run_nodes(
      nodes, each, think_ms,
      [](int node, int i) {
        if (i == 0) select_forum("busy");  // each call is in the forum
        return save_one("busy", "node " + std::to_string(node) + " post " + std::to_string(i));
      },
      ok);
  double elapsed = bench::seconds_since(began);
  double cpu_median = bench::percentile(column(saves, &sample::cpu), 0.5);
  long rounds = static_cast<long>(cpu_median * static_cast<double>(per_us));
  std::vector<sample> computed = run_nodes(
      nodes, each, think_ms, [rounds](int, int) { return compute_one(rounds); }, ok);
  std::string load_after = load_average();
  for (pid_t pid : spinners) kill(pid, SIGKILL);
  for (pid_t pid : spinners) waitpid(pid, nullptr, 0);
  set_file_sharing(false);

  forget_article_listings();
  std::vector<long> numbers = article_numbers(root + "/news/busy");
  bool exact = static_cast<int>(numbers.size()) == nodes * each;
  for (size_t i = 0; exact && i < numbers.size(); ++i) exact = numbers[i] == static_cast<long>(i) + 1;

  std::vector<double> total = column(saves, &sample::total);
  double median = bench::percentile(total, 0.5), p99 = bench::percentile(total, 0.99);
  double mean = total.empty() ? 0
                              : std::accumulate(total.begin(), total.end(), 0.0) / static_cast<double>(total.size());
  double preempted =
      std::accumulate(saves.begin(), saves.end(), 0.0, [](double a, const sample& s) { return a + s.preempted; });
  double computed_preempted = std::accumulate(computed.begin(), computed.end(), 0.0,
                                              [](double a, const sample& s) { return a + s.preempted; });
  printf("%d calls x %d posts, %s: %zu saves, all done in %.1f ms, mean save %.1f us\n", nodes, each,
         think_ms > 0 ? ("paced " + std::to_string(static_cast<int>(think_ms)) + " ms").c_str() : "back to back",
         saves.size(), elapsed * 1e3, mean);
  report_line("whole save", total);
  report_line("waiting for a lock or turn", column(saves, &sample::wait));
  report_line("holding a lock or turn", column(saves, &sample::hold));
  report_line("processor time", column(saves, &sample::cpu));
  printf("  preempted during the save: %.0f of %zu (%.1f%%)\n", preempted, saves.size(),
         saves.empty() ? 0 : 100 * preempted / static_cast<double>(saves.size()));
  report_line("whole save, not preempted", column(saves, &sample::total, &sample::preempted, 0));
  report_line("whole save, preempted", column(saves, &sample::total, &sample::preempted, 1));
  report_line("a node's first save", column(saves, &sample::total, &sample::first, 1));
  report_line("a node's later saves", column(saves, &sample::total, &sample::first, 0));
  report_line("  their processor time", column(saves, &sample::cpu, &sample::first, 0));
  report_line("a computation as long", column(computed, &sample::total));
  printf("  that computation preempted: %.0f of %zu (%.1f%%)\n", computed_preempted, computed.size(),
         computed.empty() ? 0 : 100 * computed_preempted / static_cast<double>(computed.size()));
  printf("articles: %zu, numbered 1..%d without a gap: %s%s\n", numbers.size(), nodes * each, exact ? "yes" : "NO",
         ok ? "" : " (a node failed)");
  printf("busy loops: %d; load average before: %s", busy, load_before.c_str());
  printf("load average after: %s", load_after.c_str());
  printf("ratio p99 / median:           %.2f (goal: at most 3)\n", median > 0 ? p99 / median : 0);
  std::filesystem::remove_all(root);
  return exact && ok ? 0 : 1;
}
