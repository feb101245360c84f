// Posting and entering a forum as the forum grows: one post saved into a
// LOCAL forum of 1,000, 10,000 and 100,000 articles (the forum's listing
// kept and extended by the postings, as in a call), and entering a forum
// as login does (a new process: nothing in memory, the listing saved on
// disk by an earlier call).
//
// Entering is timed three ways: a forum nobody wrote to since the last
// call; right after another call (a process of its own) posted there; and
// right after the news transport added an article at the top (a file
// written straight into the directory).
//
// Judged by: post at 100,000 / post at 1,000 (within 1.5), and entering at
// 100,000 / entering at 1,000 (within 1.5), each way. The first entry of a
// forum that nobody has listed yet is shown too; it lists the whole
// directory.
//
//   build/bin/bench_post [posts per forum]
#include "bench/scale/news_setup.h"
#include <spawn.h>
#include <sys/wait.h>

#include "sections/news/article_dir.h"

namespace {

const long sizes[] = {1000, 10000, 100000};
const char* const names[] = {"f1000", "f10000", "f100000"};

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

double time_posts(const std::string& name, int posts) {
  select_forum(name);
  std::vector<double> t;
  for (int i = 0; i < posts; ++i) {
    auto start = bench::clock_type::now();
    if (!bench::save_post(name, "post " + std::to_string(i))) {
      fprintf(stderr, "bench_post: the posting into %s failed\n", name.c_str());
      exit(1);
    }
    t.push_back(bench::seconds_since(start));
  }
  return bench::percentile(t, 0.5);
}

// Another call posts one article into the forum: a program of its own
// (this one, started again with --post), as a node's call is.
void another_call_posts(const std::string& root, const std::string& name) {
  std::string self = "/proc/self/exe";
  char* args[] = {self.data(), const_cast<char*>("--post"), const_cast<char*>(root.c_str()),
                  const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "bench_post: the other call's posting into %s failed\n", name.c_str());
    exit(1);
  }
}

// The news transport adds the next article: written under a name of its
// own and linked into place, as a transport does.
void feed_adds(const std::string& dir) {
  long n = 1;
  while (access((dir + "/" + std::to_string(n)).c_str(), F_OK) == 0) n += 1000;
  while (n > 1 && access((dir + "/" + std::to_string(n - 1)).c_str(), F_OK) != 0) --n;
  static const char text[] = "Subject: from the feed\nFrom: someone\n\nbody\n";
  std::string temp = dir + "/.incoming";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text, sizeof text - 1) < 0 ||
      link(temp.c_str(), (dir + "/" + std::to_string(n)).c_str()) != 0)
    abort();
  close(fd);
  unlink(temp.c_str());
}

// Entering in a new call right after `change`; the median.
template <class F>
double time_entering_after(const std::string& name, int times, F change) {
  std::vector<double> t;
  for (int i = 0; i < times; ++i) {
    change();
    forget_article_listings();
    cur_forum = nullptr;
    auto start = bench::clock_type::now();
    select_forum(name);
    t.push_back(bench::seconds_since(start));
  }
  return bench::percentile(t, 0.5);
}

// Entering the forum in a new call, nothing changed since: nothing kept in
// memory.
double time_entering(const std::string& name, int times) {
  return time_entering_after(name, times, [] {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--post") == 0) {
    bench::attach_news_system(argv[2]);
    select_forum(argv[3]);
    return bench::save_post(argv[3], "from another call") ? 0 : 1;
  }
  int posts = argc > 1 ? atoi(argv[1]) : 200;
  std::string config = "DEFAULT /keep=0\n";
  for (const char* name : names) config += std::string(name) + "\n";
  std::string root = bench::make_news_system(config);
  for (int i = 0; i < 3; ++i) write_articles(root + "/news/" + names[i], sizes[i]);

  double first_entry[3], entry[3], post[3], after_post[3], after_feed[3];
  for (int i = 0; i < 3; ++i) {
    forget_article_listings();
    cur_forum = nullptr;
    auto start = bench::clock_type::now();
    select_forum(names[i]);
    first_entry[i] = bench::seconds_since(start);
    entry[i] = time_entering(names[i], 50);
    post[i] = time_posts(names[i], posts);
    std::string name = names[i], dir = root + "/news/" + name;
    after_post[i] = time_entering_after(name, 30, [&] { another_call_posts(root, name); });
    after_feed[i] = time_entering_after(name, 30, [&] { feed_adds(dir); });
  }
  printf("%-10s %14s %14s %18s   (medians)\n", "articles", "save a post", "enter (login)", "first entry ever");
  for (int i = 0; i < 3; ++i)
    printf("%-10ld %11.1f us %11.1f us %15.1f us\n", sizes[i], post[i] * 1e6, entry[i] * 1e6, first_entry[i] * 1e6);
  printf("%-10s %22s %22s   (medians)\n", "articles", "enter after a post", "enter after the feed");
  for (int i = 0; i < 3; ++i)
    printf("%-10ld %19.1f us %19.1f us\n", sizes[i], after_post[i] * 1e6, after_feed[i] * 1e6);
  printf("ratio post 100,000 / 1,000:   %.2f (goal: at most 1.5)\n", post[2] / post[0]);
  printf("ratio enter 100,000 / 1,000:  %.2f (goal: at most 1.5)\n", entry[2] / entry[0]);
  printf("  after another call posted:  %.2f (goal: at most 1.5)\n", after_post[2] / after_post[0]);
  printf("  after the feed added one:   %.2f (goal: at most 1.5)\n", after_feed[2] / after_feed[0]);
  std::filesystem::remove_all(root);
  return 0;
}
