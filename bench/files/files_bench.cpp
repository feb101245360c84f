// The files section on large areas, with the output going to a line that
// only counts it:
//
//   ListArea          "*.*" in an area of N files with a description file
//                     of N lines (every file described: nothing to clean up)
//   NewFilesScan      the master listing with a date limit over 100 areas
//                     of 1,000 files each, one file per area new enough
//
// Both should grow linearly: listing 10,000 files must not cost 100 times
// listing 1,000.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/call.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "sections/files/area.h"
#include "sections/files/dirs_file.h"
#include "term/term_io.h"

namespace {

size_t sent = 0;
int bench_getc() { return 'y'; }
void bench_putc(int) { ++sent; }
int bench_ready() { return 0; }
int bench_peek() { return 0; }
int bench_carrier() { return 1; }
void quiet(const std::string&) {}

void touch(const std::string& path, time_t when) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)!write(fd, "data", 4);
  close(fd);
  timespec t[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), t, 0);
}

struct files_system {
  std::string root;
  FILE* screen = nullptr;

  files_system() {
    char tmpl[] = "/tmp/kobble-files-bench-XXXXXX";
    root = mkdtemp(tmpl);
    conf = settings{};
    conf.kobble = root;
    conf.user = root + "/users";
    conf.fileinfo = "@files";
    conf.buflines = 20000;
    conf.input_mask = 255;
    conf.paths.system = conf.paths.text = conf.paths.menus = conf.paths.admin = root;
    call = call_state{};
    call.cur_user = std::make_unique<pwrec>();
    strcpy(call.cur_user->pw_name, "lister");
    call.cur_user->pw_access = 5;
    terminal = terminal_state{};
    terminal.page_length = 1000000;  // no more question: the listing runs through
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
  }
  ~files_system() {
    console_detach();
    if (screen) fclose(screen);
    comm_driver = no_driver;
    std::filesystem::remove_all(root);
  }

  // An area of n files, each described.
  std::string area(const std::string& name, int n, time_t old_date, int new_files, time_t new_date) {
    std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream info(dir + "/@files");
    for (int i = 0; i < n; ++i) {
      char file[32];
      snprintf(file, sizeof file, "F%07d.ZIP", i);
      touch(dir + "/" + file, i < new_files ? new_date : old_date);
      info << file << "  Cargo number " << i << " of the freight yard, packed\n";
    }
    return dir;
  }
};

void ListArea(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  files_system s;
  std::string dir = s.area("list", n, 800000000, 0, 0);
  std::ofstream(s.root + "/dirs") << "list /dir=" << dir << "\n";
  forget_area_list();
  if (area_enter(dir) != 0) state.SkipWithError("cannot enter the area");
  for (auto _ : state) {
    sent = 0;
    list_files("*.*", 0);
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_sent"] = static_cast<double>(sent);
}

void NewFilesScan(benchmark::State& state) {
  constexpr int areas = 100, per_area = 1000;
  files_system s;
  std::ofstream dirs(s.root + "/dirs");
  for (int a = 0; a < areas; ++a) {
    std::string name = "area" + std::to_string(a);
    dirs << name << " /dir=" << s.area(name, per_area, 800000000, 1, 1700000000) << "\n";
  }
  dirs.close();
  forget_area_list();
  for (auto _ : state) {
    sent = 0;
    master_listing(1600000000);
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(areas * per_area), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes_sent"] = static_cast<double>(sent);
}

}  // namespace

BENCHMARK(ListArea)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(NewFilesScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
