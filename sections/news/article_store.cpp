// The directory store of LOCAL forums and USENET newsgroups, and the
// refusing store of the forum types that have no store of their own.
//
// A forum directory is the forum's /dir as the sysop wrote it, or its base
// directory and its name; in the name every "." becomes "/" (comp.lang.c
// lives three levels down) and every path component is cut to "pathwidth"
// characters, so the layout is the one the news transport writes. Article
// n is the file "<dir>/<n>".
#include "sections/news/article_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/settings.h"
#include "editor/internet.h"
#include "editor/message_terminal.h"
#include "programs/extern.h"
#include "sections/news/article_dir.h"
#include "sections/news/nntp_store.h"
#include "term/term_io.h"

long currentarticle = 0;
msgsource current_source;

namespace {

std::string file_of(const std::string& dir, long n) { return dir + "/" + std::to_string(n); }

std::string current_dir() { return cur_forum ? forum_directory(*cur_forum) : std::string(); }

// The nearest article after (+1) or before (-1) n, without moving the
// current article.
// A kept number whose file has gone (removed by another program at the
// moment it added others) has the directory listed again.
long nearest(const std::string& dir, long n, int direction) {
  const article_set* numbers = &article_listing(dir);
  long found = direction > 0 ? numbers->after(n) : numbers->before(n);
  if (found == 0 || article_file_exists(file_of(dir, found))) return found;
  numbers = &article_listing_relisted(dir);
  return direction > 0 ? numbers->after(n) : numbers->before(n);
}

// --- the directory store ---

int dir_open() { return 0; }

void dir_scan() {
  if (!cur_forum) return;
  const article_set& numbers = article_listing(current_dir());
  cur_forum->low = numbers.low();
  cur_forum->high = numbers.high();
}

long dir_step(long n, int direction) {
  std::string dir = current_dir();
  long found = article_file_exists(file_of(dir, n)) ? n : nearest(dir, n, direction);
  if (found != 0) currentarticle = found;
  return found;
}

int dir_fetch(long n, const std::string*) {
  std::string path = file_of(current_dir(), n);
  if (!article_file_exists(path)) return 0;
  display_message(path, 0);
  return 1;
}

void dir_header(long n) { read_headers(msgsource{true, file_of(current_dir(), n), 0, 0}); }

int dir_list(const std::string& header, long first, long last) {
  header_id id = find_header(header);
  if (id == h_none) return 0;
  std::string dir = current_dir();
  int printed = 0, on_page = 0;
  for (long n = first; n <= last; ++n) {
    if (!article_file_exists(file_of(dir, n))) {
      n = nearest(dir, n, +1);
      if (n == 0 || n > last) break;
    }
    dir_header(n);
    // Encoded words from the network in the caller's set.
    std::string value = header_value(id);
    if (value.find("=?") != std::string::npos) value = decode_words(value);
    if (value.empty()) continue;
    if (!list_article_line(n, value, printed, on_page)) break;
  }
  return printed;
}

// The "news" entry of "_system" gets the article's path as its argument and
// the article on its standard input.
int dir_post(const std::string&, const std::string& path) {
  // A transport that refuses the article (exits non-zero) has not queued
  // it: that is a failure too, not only a transport that cannot start.
  return run_system_hook("news", path, path.c_str()) != 0 ? -1 : 0;
}

void nothing() {}

const storeops directory_store = {dir_open, dir_fetch, dir_scan, dir_step, dir_post, dir_list, dir_header, nothing};

// --- forums of an unrecognised type ---

const storeops refusing_store = {
    [] { return -1; },
    [](long, const std::string*) { return 0; },
    [] {
      if (cur_forum) cur_forum->low = cur_forum->high = 0;
    },
    [](long, int) { return 0L; },
    [](const std::string&, const std::string&) { return -1; },
    [](const std::string&, long, long) { return 0; },
    [](long) { clear_headers(); },
    nothing,
};

}  // namespace

const storeops* current_store = &refusing_store;

namespace {

// A name made into a path: "." becomes "/" (comp.lang.c lives three levels
// down) and every component is cut to "pathwidth".
std::string name_path(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  std::replace(path.begin(), path.end(), '.', '/');
  if (conf.pathwidth <= 0) return path;
  std::string cut;
  size_t width = static_cast<size_t>(conf.pathwidth), component = 0;
  for (char c : path) {
    if (c == '/') {
      component = 0;
      cut.push_back(c);
    } else if (component++ < width) {
      cut.push_back(c);
    }
  }
  return cut;
}

}  // namespace

// A forum's own /dir and the base directory of a FORUM or DEFAULT line are
// directories the sysop names, not names to turn into one: they are used
// as written, so that /srv/bbs.example/general is not taken apart at its
// dots or cut to "pathwidth".
std::string forum_directory(const forum& f) {
  if (!f.dir.empty()) {
    std::string dir = f.dir;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    return dir;
  }
  std::string base = f.more->basedir;
  std::replace(base.begin(), base.end(), '\\', '/');
  return base + "/" + name_path(f.name);
}

std::string articlepath(long n) {
  if (!cur_forum) return "";
  std::string dir = forum_directory(*cur_forum);
  if (cur_forum->type == forum_local) {
    std::error_code ignored;  // a directory that cannot be made fails the write that follows
    std::filesystem::create_directories(dir, ignored);
  }
  return n < 0 ? dir : file_of(dir, n);
}

bool open_forum_store(bool refresh) {
  if (!cur_forum) return false;
  bool directory = cur_forum->type == forum_local || cur_forum->type == forum_usenet;
  current_store = directory ? &directory_store : cur_forum->type == forum_nntp ? &nntp_store : &refusing_store;
  if (current_store->open() < 0) return false;
  if (refresh) current_store->scan();
  return true;
}

long new_article_count(long read_up_to) {
  if (!cur_forum || cur_forum->high <= read_up_to) return 0;
  if (current_store != &directory_store) return cur_forum->high - read_up_to;
  return std::max(article_listing(current_dir()).count_between(read_up_to + 1, cur_forum->high), 0L);
}

bool list_article_line(long n, const std::string& value, int& printed, int& on_page) {
  char line[160];
  snprintf(line, sizeof line, "%03ld: %s", n, value.c_str());
  int key = msg_term.print_paged(line);
  if (output_interrupted(key)) return false;
  ++printed;
  if (++on_page >= msg_term.page_length()) {
    on_page = 0;
    if (!msg_term.more()) return false;
  }
  return true;
}

bool prepare_current_article() {
  if (current_article_file.empty()) return false;
  struct stat st {};
  long size = stat(current_article_file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  current_source = msgsource{true, current_article_file, 0, static_cast<int32_t>(std::min(size, long{INT32_MAX}))};
  return true;
}
