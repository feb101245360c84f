// findpw and addpw against indexes of 1,000, 10,000 and 100,000 names, on
// the locked path the BBS takes (file sharing on: every operation opens
// the index, locks it, reads one node per level and closes it again).
//
// Record numbers are 16-bit, so a real password file holds at most 32,767
// accounts; the 100,000-name index reuses record numbers, which the index
// does not mind, to show how the tree itself scales.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "accounts/pwfile.h"
#include "base/settings.h"
#include "platform/file_share.h"

namespace {

std::string name_of(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "n%06d", i);
  return buf;
}

// One index per size, built once (in random order, as accounts arrive)
// and kept for the run.
struct built_index {
  std::string dir;
  int size;
  explicit built_index(int n) : size(n) {
    char tmpl[] = "/tmp/kobble-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    conf.paths.admin = dir;
    conf.paths.index = dir + "/index";
    conf.paths.password = dir + "/password";
    conf.fail = 100;
    set_file_sharing(true);
    newindex();
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    for (int i : order) {
      std::string key = name_of(2 * i);  // odd numbers stay free for addpw
      if (addpw(key, i % 32767 + 1) != 0) {
        fprintf(stderr, "bench: building the index of %d names failed at %s\n", n, key.c_str());
        abort();
      }
    }
  }
  ~built_index() { std::filesystem::remove_all(dir); }
  void select() const {
    conf.paths.admin = dir;
    conf.paths.index = dir + "/index";
    conf.paths.password = dir + "/password";
  }
};

const built_index& index_of(int n) {
  static std::map<int, std::unique_ptr<built_index>> built;
  auto& slot = built[n];
  if (!slot) slot = std::make_unique<built_index>(n);
  slot->select();
  return *slot;
}

void bm_findpw(benchmark::State& state) {
  const built_index& idx = index_of(static_cast<int>(state.range(0)));
  std::mt19937 rng(7);
  for (auto _ : state) {
    std::string key = name_of(2 * static_cast<int>(rng() % idx.size));
    benchmark::DoNotOptimize(findpw(key));
  }
}

void bm_addpw(benchmark::State& state) {
  const built_index& idx = index_of(static_cast<int>(state.range(0)));
  std::mt19937 rng(11);
  for (auto _ : state) {
    std::string key = name_of(2 * static_cast<int>(rng() % idx.size) + 1);
    benchmark::DoNotOptimize(addpw(key, 1));
    // Take it out again, untimed, so the index keeps its size.
    state.PauseTiming();
    deletepw(key);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(bm_findpw)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_addpw)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
