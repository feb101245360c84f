// The new-message scan over 200 joined forums of 1,000 articles each: the
// join file loaded and saved, every forum's directory listed (or its kept
// listing checked), the last-read numbers clamped, and the caller's
// answers read from a fake line.
//
//   ScanStyleSkipAll     "scan": each forum asks "read now?", the caller says N
//   ReadStyleNothingNew  "new" with everything read, all forums /fast: one
//                        skip line each, no question
//   ReadStyleOneEach     "new" with one new article per forum: it is shown,
//                        then N goes on
// Arg 0: the kept directory listings are dropped before every scan (a
// node's first scan); arg 1: they are kept (every later scan).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/call.h"
#include "base/settings.h"
#include "editor/message.h"
#include "line/comm_driver.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/forum.h"
#include "sections/news/newscan.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

constexpr int forum_count = 200;
constexpr int articles_per_forum = 1000;

std::deque<int> keys;
size_t sent = 0;

int bench_getc() {
  if (keys.empty()) {
    fprintf(stderr, "newscan_bench: the scan asked for more input than expected\n");
    abort();
  }
  int c = keys.front();
  keys.pop_front();
  return c;
}
void bench_putc(int) { ++sent; }
int bench_ready() { return 1; }
int bench_peek() { return 0; }
int bench_carrier() { return 1; }
void quiet(const std::string&) {}

struct news_system {
  std::string root;
  FILE* screen = nullptr;

  news_system() {
    char tmpl[] = "/tmp/kobble-newscan-bench-XXXXXX";
    root = mkdtemp(tmpl);
    conf = settings{};
    conf.kobble = root;
    conf.user = root + "/users";
    conf.pathwidth = 0;
    conf.input_mask = 255;
    conf.cookie_ok = 10;
    conf.boardname = "%B";
    conf.scan = "[RET] %[-%], Quit: ";
    conf.scan_end = "Post, Titles, [%[-%]] Quit: ";
    conf.newscan = "Qs> ";
    conf.newscan_end = "Qs> Post here? ";
    conf.paths.system = conf.paths.text = conf.paths.menus = conf.paths.admin = root;

    std::string config = "FORUM /dir=" + root + "/news /fast\n";
    std::string body = "From: someone@junction\nSubject: An article of average length\n\n";
    for (int line = 0; line < 20; ++line) body += "A line of text as people write it in a forum, give or take.\n";
    for (int g = 0; g < forum_count; ++g) {
      std::string name = "group" + std::to_string(g);
      config += name + "\n";
      std::string dir = root + "/news/" + name;
      std::filesystem::create_directories(dir);
      for (int n = 1; n <= articles_per_forum; ++n) std::ofstream(dir + "/" + std::to_string(n)) << body;
      // Listings of a directory changed a moment ago are not kept.
      struct utimbuf old {
        time(nullptr) - 3600, time(nullptr) - 3600
      };
      utime(dir.c_str(), &old);
    }
    std::ofstream(root + "/forums") << config;
    forum_table.assign(1, forum_head{});
    read_forum_file(root + "/forums", forum_table[0]);
    std::filesystem::create_directories(root + "/users/reader");

    call = call_state{};
    call.cur_user = std::make_unique<pwrec>();
    strcpy(call.cur_user->pw_name, "reader");
    call.cur_user->pw_access = 5;
    terminal = terminal_state{};
    terminal.page_length = 1000;  // the article shown needs no more question
    comm_table t = no_driver;
    t.kind = 1;
    t.tt_getc = bench_getc;
    t.tt_putc = bench_putc;
    t.tt_ready = bench_ready;
    t.tt_peek = bench_peek;
    t.tt_carrier = bench_carrier;
    comm_driver = t;
    caller_line.local_only = false;
    caller_line.ignore_carrier = true;
    screen = fopen("/dev/null", "w");
    console_attach(-1, screen, false, false);
    set_notice_sink(quiet);
    select_forum("group0");
  }
  ~news_system() {
    console_detach();
    if (screen) fclose(screen);
    comm_driver = no_driver;
    forum_table.clear();
    cur_forum = nullptr;
    cur_head = nullptr;
    std::filesystem::remove_all(root);
  }

  void joinfile(long lastread) {
    std::ofstream out(root + "/users/reader/join");
    for (int g = 0; g < forum_count; ++g) out << "group" << g << " " << lastread << "\n";
  }
};

news_system& sys() {
  static news_system s;
  return s;
}

void type(const std::string& text) {
  for (char c : text) keys.push_back(c);
}

void run_scan(benchmark::State& state, bool scan_style, long lastread, const std::string& answers) {
  news_system& s = sys();
  bool keep_listings = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.joinfile(lastread);
    keys.clear();
    for (int g = 0; g < forum_count; ++g) type(answers);
    if (!keep_listings) forget_article_listings();
    sent = 0;
    state.ResumeTiming();
    new_message_scan(scan_style, "");
  }
  state.counters["forums/s"] =
      benchmark::Counter(static_cast<double>(forum_count), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_sent"] = static_cast<double>(sent);
}

void ScanStyleSkipAll(benchmark::State& state) { run_scan(state, true, 0, "N"); }
void ReadStyleNothingNew(benchmark::State& state) { run_scan(state, false, articles_per_forum, ""); }
void ReadStyleOneEach(benchmark::State& state) { run_scan(state, false, articles_per_forum - 1, "\rn\r"); }

}  // namespace

BENCHMARK(ScanStyleSkipAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadStyleNothingNew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadStyleOneEach)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
