// A mailbox of 10,000 letters: opening it and listing every letter (the
// reader's "L ALL": one index entry and one header block per letter), and
// purging every other letter on close (the worst case: nearly every byte
// after the first letter moves).
//
//   build-bench/bin/bench_mail --benchmark_out=mail.json >/dev/null
//
// (the listing itself goes to standard output, as it would to a caller).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/settings.h"
#include "sections/mail/mail_reader.h"
#include "sections/mail/mailbox.h"

namespace {

constexpr long letters = 10000;
std::string root, data, index;

void build_mailbox() {
  char tmpl[] = "/tmp/kobble-mailbench-XXXXXX";
  root = mkdtemp(tmpl);
  conf.user = root;
  conf.paths.admin = root;
  conf.node = "bench";
  std::filesystem::create_directories(root + "/bob");
  std::string sep(4, '\1');
  data = sep;
  index.clear();
  for (long k = 1; k <= letters; ++k) {
    std::string l = "To: bob\nSubject: letter number " + std::to_string(k) +
                    "\nFrom: alice@far.org (Alice)\nDate: Thu, 17 Dec 26 10:00:00 GMT\n\n" +
                    std::string(300 + k % 400, 'x') + "\n";
    unsigned char e[mail_entry_size];
    encode_entry(mail_entry{static_cast<int32_t>(data.size()), static_cast<int32_t>(l.size())}, e);
    index.append(reinterpret_cast<char*>(e), sizeof e);
    data += l + sep;
  }
}

void install() {
  std::ofstream(root + "/bob/mailbox.f", std::ios::binary | std::ios::trunc) << data;
  std::ofstream(root + "/bob/mailbox.i", std::ios::binary | std::ios::trunc) << index;
}

void BM_open_and_list(benchmark::State& state) {
  install();
  for (auto _ : state) benchmark::DoNotOptimize(list_mailbox("bob", "mailbox", "ALL"));
  state.SetItemsProcessed(state.iterations() * letters);
}
BENCHMARK(BM_open_and_list)->Unit(benchmark::kMillisecond);

void BM_purge_half(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    install();
    mbox m;
    mbox_open(m, "bob", "mailbox");
    for (long k = 1; k <= letters; k += 2) mark_letters(m, 1, k, k);
    state.ResumeTiming();
    mbox_close(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_purge_half)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  build_mailbox();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all(root);
  return 0;
}
