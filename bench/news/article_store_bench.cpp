// The article store on large spools: walking a newsgroup of 20,000
// articles with gaps from the first article to the last, as the reader's
// "next" does, and scanning 200 forums of 1,000 articles each for their
// lowest and highest numbers, as the join list and the new-message scan do.
//
// Each is measured with the directory listings kept between operations
// (what the program does) and with them dropped before every operation
// (a listing of the whole directory each time, the cost without them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/settings.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"

namespace {

std::string spool;

void touch(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    static const char text[] = "Subject: x\n\nbody\n";
    (void)!write(fd, text, sizeof text - 1);
    close(fd);
  }
}

// Directories as a feed leaves them: last changed a while ago.
void age(const std::string& dir) {
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
}

forum usenet_forum(const std::string& name) {
  forum f;
  f.type = forum_usenet;
  f.name = name;
  f.more.edit().basedir = spool;
  return f;
}

// 20,000 articles among the numbers 1..30,000: every third number missing.
void make_big_group() {
  std::string dir = spool + "/big/group";
  std::filesystem::create_directories(dir);
  for (long n = 1; n <= 30000; ++n)
    if (n % 3 != 0) touch(dir + "/" + std::to_string(n));
  age(dir);
}

// 200 forums of 1,000 articles, numbered from 5,000 up.
void make_many_forums() {
  for (int g = 0; g < 200; ++g) {
    std::string dir = spool + "/many/g" + std::to_string(g);
    std::filesystem::create_directories(dir);
    for (long n = 5000; n < 6000; ++n) touch(dir + "/" + std::to_string(n));
    age(dir);
  }
}

void setup() {
  char tmpl[] = "/tmp/kobble-bench-news-XXXXXX";
  spool = mkdtemp(tmpl);
  conf.pathwidth = 64;
  make_big_group();
  make_many_forums();
  forum_head head;
  head.forums.push_back(usenet_forum("big.group"));
  for (int g = 0; g < 200; ++g) head.forums.push_back(usenet_forum("many.g" + std::to_string(g)));
  forum_table.push_back(std::move(head));
}

// Walk from the first article, at most `limit` steps.
void walk_group(benchmark::State& state, bool keep_listings, long limit) {
  select_forum("big.group");
  long steps = 0;
  for (auto _ : state) {
    long taken = 0;
    for (long n = cur_forum->low; n != 0 && n < cur_forum->high && taken++ < limit;) {
      if (!keep_listings) forget_article_listings();
      n = current_store->step(n + 1, +1);
      ++steps;
    }
  }
  state.counters["articles"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

void scan_forums(benchmark::State& state, bool keep_listings) {
  for (auto _ : state) {
    if (!keep_listings) forget_article_listings();
    long total = 0;
    for_each_forum([&](forum_head& head, forum& f) {
      if (f.name.view().rfind("many.", 0) != 0) return;
      (void)head;
      select_forum(f.name);
      total += f.high - f.low + 1;
    });
    benchmark::DoNotOptimize(total);
  }
}

void BM_WalkGroupOf20000(benchmark::State& state) { walk_group(state, true, 30000); }
// Without kept listings a whole walk takes minutes; the first 1,000 steps
// show the cost per step.
void BM_WalkGroupOf20000_ListingEveryStep_First1000(benchmark::State& state) { walk_group(state, false, 1000); }
void BM_Scan200Forums(benchmark::State& state) { scan_forums(state, true); }
void BM_Scan200Forums_Uncached(benchmark::State& state) { scan_forums(state, false); }

BENCHMARK(BM_WalkGroupOf20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkGroupOf20000_ListingEveryStep_First1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scan200Forums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan200Forums_Uncached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(spool);
  return 0;
}
