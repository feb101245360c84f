// Posting and entering a forum as the forum grows: one post saved into a
// LOCAL forum of 1,000, 10,000 and 100,000 articles (the forum's listing
// kept and extended by the postings, as in a call), and entering a forum
// as login does (a new process: nothing in memory, the listing saved on
// disk by an earlier call).
//
// Judged by: post at 100,000 / post at 1,000 (within 1.5), and entering at
// 100,000 / entering at 1,000 (within 1.5). The first entry of a forum that
// nobody has listed yet is shown too; it lists the whole directory.
//
//   build/bin/bench_post [posts per forum]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/call.h"
#include "core/settings.h"
#include "editor/headers.h"
#include "editor/linebuffer.h"
#include "news/article_dir.h"
#include "news/article_store.h"
#include "news/forum.h"
#include "news/post.h"
#include "platform/notice.h"
#include "users/pwfile.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string root;
const long sizes[] = {1000, 10000, 100000};

void quiet(const std::string&) {}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void write_articles(const std::string& dir, long count) {
  std::filesystem::create_directories(dir);
  static const char text[] = "Subject: old\nFrom: someone\n\nbody\n";
  for (long n = 1; n <= count; ++n) {
    int fd = open((dir + "/" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text, sizeof text - 1) < 0) abort();
    close(fd);
  }
  // As a forum is found by a call: last changed a while ago.
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, dir.c_str(), old, 0);
}

void setup() {
  char tmpl[] = "/tmp/kobble-bench-post-XXXXXX";
  root = mkdtemp(tmpl);
  conf = settings{};
  conf.kobble = root;
  conf.user = root + "/users";
  conf.pathwidth = 0;
  conf.news = "%A (%W)";
  conf.node = "bench";
  conf.buflines = 256;
  conf.posts = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  conf.cookie_ok = 10;
  for (const char* d : {"system", "users", "news"}) std::filesystem::create_directories(root + "/" + d);
  conf.paths.system = conf.paths.admin = root + "/system";
  conf.paths.data = root + "/system/data";
  std::ofstream(conf.paths.data) << "1\n1\n\n";
  set_notice_sink(quiet);
  call = call_state{};
  call.cur_user = std::make_unique<pwrec>();
  strcpy(call.cur_user->pw_name, "bench");
  call.cur_user->pw_access = 5;
  setpwflag(*call.cur_user, "Post on local forums", true);
  load_header_flags();

  std::string config = "FORUM /dir=" + root + "/news /keep=0\n";
  for (long size : sizes) {
    config += "f" + std::to_string(size) + "\n";
    write_articles(root + "/news/f" + std::to_string(size), size);
  }
  std::ofstream(root + "/system/forums") << config;
  forum_table.clear();
  forum_table.emplace_back();
  read_forum_file(root + "/system/forums", forum_table[0]);
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double time_posts(const std::string& name, int posts) {
  select_forum(name);
  std::vector<double> t;
  for (int i = 0; i < posts; ++i) {
    clear_headers();
    set_header(h_subject, "post " + std::to_string(i));
    linebuffer.clear();
    for (int l = 0; l < 10; ++l) linebuffer.add("a line of the posting's text");
    auto start = clock_type::now();
    if (store_in_forum(name) != 1) {
      fprintf(stderr, "bench_post: the posting into %s failed\n", name.c_str());
      exit(1);
    }
    t.push_back(seconds_since(start));
  }
  return median(t);
}

// Entering the forum in a new call: nothing kept in memory.
double time_entering(const std::string& name, int times) {
  std::vector<double> t;
  for (int i = 0; i < times; ++i) {
    forget_article_listings();
    cur_forum = nullptr;
    auto start = clock_type::now();
    select_forum(name);
    t.push_back(seconds_since(start));
  }
  return median(t);
}

}  // namespace

int main(int argc, char** argv) {
  int posts = argc > 1 ? atoi(argv[1]) : 200;
  setup();
  double first_entry[3], entry[3], post[3];
  const char* names[] = {"f1000", "f10000", "f100000"};
  for (int i = 0; i < 3; ++i) {
    std::string name = names[i];
    forget_article_listings();
    cur_forum = nullptr;
    auto start = clock_type::now();
    select_forum(name);
    first_entry[i] = seconds_since(start);
    entry[i] = time_entering(name, 50);
    post[i] = time_posts(name, posts);
  }
  printf("%-10s %14s %14s %18s\n", "articles", "save a post", "enter (login)", "first entry ever");
  for (int i = 0; i < 3; ++i)
    printf("%-10ld %11.1f us %11.1f us %15.1f us\n", sizes[i], post[i] * 1e6, entry[i] * 1e6, first_entry[i] * 1e6);
  printf("ratio post 100,000 / 1,000:   %.2f (goal: at most 1.5)\n", post[2] / post[0]);
  printf("ratio enter 100,000 / 1,000:  %.2f (goal: at most 1.5)\n", entry[2] / entry[0]);
  std::filesystem::remove_all(root);
  return 0;
}
