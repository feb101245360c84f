// NNTP forums against a real news server (bench/news/nntp_run.sh starts a
// private INN and fills its groups the way a feed does, then runs this):
// entering a group of 100,000 articles against one of 1,000, as the reader
// does it (select the forum, step to the first new article); listing 20
// subjects; a posting. Each reports its round trips to the server per
// operation beside the time.
//
// KOBBLE_NNTP names the server as the static key "nntp" does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/settings.h"
#include "editor/message_terminal.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"
#include "sections/news/nntp_client.h"

namespace {

forum nntp_forum(const std::string& name) {
  forum f;
  f.type = forum_nntp;
  f.name = name;
  return f;
}

void round_trips(benchmark::State& state, long before) {
  state.counters["round_trips"] =
      benchmark::Counter(static_cast<double>(nntp_commands_sent() - before), benchmark::Counter::kAvgIterations);
}

// Select the group and step to the first of its last five articles, as a
// caller who read all but those enters it.
void enter_group(benchmark::State& state, const char* name) {
  long before = nntp_commands_sent();
  for (auto _ : state) {
    if (!select_forum(name)) {
      state.SkipWithError("the group cannot be selected");
      return;
    }
    benchmark::DoNotOptimize(current_store->step(cur_forum->high - 4, +1));
  }
  round_trips(state, before);
  state.counters["articles"] = static_cast<double>(cur_forum->high - cur_forum->low + 1);
}

void BM_EnterGroupOf1000(benchmark::State& state) { enter_group(state, "bench.small"); }
void BM_EnterGroupOf100000(benchmark::State& state) { enter_group(state, "bench.big"); }

void BM_List20Subjects(benchmark::State& state) {
  select_forum("bench.big");
  long before = nntp_commands_sent();
  long high = cur_forum->high;
  int printed = 0;
  for (auto _ : state) printed = current_store->list("Subject", high - 19, high);
  round_trips(state, before);
  state.counters["lines"] = printed;
}

void BM_Post(benchmark::State& state) {
  select_forum("bench.small");
  std::string path = "/tmp/kobble-nntp-bench-article";
  long before = nntp_commands_sent();
  long k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f,
            "From: Bench <bench@bench.example.org>\nNewsgroups: bench.small\nSubject: Bench posting %ld\n"
            "Message-ID: <bench.%ld.%ld@bench.example.org>\n\nA posting.\n",
            k, k, static_cast<long>(time(nullptr)));
    ++k;
    fclose(f);
    state.ResumeTiming();
    if (current_store->post("bench.small", path) < 0) {
      state.SkipWithError("the server refused the posting");
      return;
    }
  }
  round_trips(state, before);
  remove(path.c_str());
}

BENCHMARK(BM_EnterGroupOf1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnterGroupOf100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List20Subjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Post)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* server = getenv("KOBBLE_NNTP");
  if (!server) {
    fprintf(stderr, "KOBBLE_NNTP names the news server (bench/news/nntp_run.sh sets it)\n");
    return 2;
  }
  conf.nntp = server;
  msg_term.print_paged = [](const std::string&) { return 0; };
  msg_term.page_length = [] { return 1000; };
  msg_term.more = [] { return true; };
  forum_head head;
  head.forums.push_back(nntp_forum("bench.small"));
  head.forums.push_back(nntp_forum("bench.big"));
  forum_table.push_back(std::move(head));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  nntp_close();
  return 0;
}
