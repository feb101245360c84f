// Eight calls posting at once: 8 processes save 50 postings each into one
// LOCAL forum with file sharing on, as eight nodes would. Every save takes
// the data file's lock (the message counter), writes the article and
// takes the next free number; a node that finds a lock held waits for it.
//
// Judged by: the 99th percentile of the save time over the median (within
// 3). The forum must hold exactly 400 articles numbered 1..400.
//
// With busy loops given, that many processes spin on this machine while
// the posts run (each for at most two minutes, and ended when the posts
// are done), so that the nodes compete for the processors as on a busy
// system; the load average is shown before and after.
//
//   build/bin/bench_lock [nodes] [posts per node] [busy loops]
#include <signal.h>
#include <sys/wait.h>

#include <numeric>

#include "bench/scale/news_setup.h"
#include "platform/file_share.h"
#include "sections/news/article_dir.h"

int main(int argc, char** argv) {
  int nodes = argc > 1 ? atoi(argv[1]) : 8;
  int each = argc > 2 ? atoi(argv[2]) : 50;
  int busy = argc > 3 ? atoi(argv[3]) : 0;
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
  auto load_average = [] {
    char text[128] = "";
    FILE* f = fopen("/proc/loadavg", "r");
    if (f) {
      if (!fgets(text, sizeof text, f)) text[0] = 0;
      fclose(f);
    }
    return std::string(text);
  };
  std::string load_before = load_average();
  std::string root = bench::make_news_system("busy /keep=0\n");
  std::filesystem::create_directories(root + "/news/busy");
  set_file_sharing(true);

  int ready[2], results[2];
  if (pipe(ready) != 0 || pipe(results) != 0) return 1;
  std::vector<pid_t> children;
  for (int node = 0; node < nodes; ++node) {
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(ready[1]);
      char go;
      if (read(ready[0], &go, 1) != 0) _exit(3);  // all start when the pipe closes
      select_forum("busy");                        // each call is in the forum
      std::vector<double> t;
      for (int i = 0; i < each; ++i) {
        auto start = bench::clock_type::now();
        if (!bench::save_post("busy", "node " + std::to_string(node) + " post " + std::to_string(i))) _exit(1);
        t.push_back(bench::seconds_since(start));
      }
      if (write(results[1], t.data(), t.size() * sizeof(double)) != static_cast<ssize_t>(t.size() * sizeof(double)))
        _exit(2);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(ready[0]);
  close(results[1]);
  auto began = bench::clock_type::now();
  close(ready[1]);
  std::vector<double> all;
  double buf[64];
  ssize_t got;
  while ((got = read(results[0], buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + got / sizeof(double));
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  double elapsed = bench::seconds_since(began);
  std::string load_after = load_average();
  for (pid_t pid : spinners) kill(pid, SIGKILL);
  for (pid_t pid : spinners) waitpid(pid, nullptr, 0);
  set_file_sharing(false);

  forget_article_listings();
  std::vector<long> numbers = article_numbers(root + "/news/busy");
  bool exact = static_cast<int>(numbers.size()) == nodes * each;
  for (size_t i = 0; exact && i < numbers.size(); ++i) exact = numbers[i] == static_cast<long>(i) + 1;

  double median = bench::percentile(all, 0.5), p99 = bench::percentile(all, 0.99);
  double mean = all.empty() ? 0 : std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  printf("%d calls x %d posts: %zu saves, median %.1f us, 99th percentile %.1f us, max %.1f us\n", nodes, each,
         all.size(), median * 1e6, p99 * 1e6, bench::percentile(all, 1.0) * 1e6);
  // The mean is the whole time the saves took (as many saves run at once
  // either way): a fair order moves the median towards it without making
  // the saves any slower altogether.
  printf("mean save %.1f us, all saves done in %.1f ms\n", mean * 1e6, elapsed * 1e3);
  printf("articles: %zu, numbered 1..%d without a gap: %s%s\n", numbers.size(), nodes * each, exact ? "yes" : "NO",
         ok ? "" : " (a node failed)");
  printf("busy loops: %d; load average before: %s", busy, load_before.c_str());
  printf("load average after: %s", load_after.c_str());
  printf("ratio p99 / median:           %.2f (goal: at most 3)\n", median > 0 ? p99 / median : 0);
  std::filesystem::remove_all(root);
  return exact && ok ? 0 : 1;
}
