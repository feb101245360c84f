// The store operations of NNTP forums, each a command or two to the news
// server (RFC 3977):
//
//   open, scan   GROUP: the group's low and high from one answer
//   step         LISTGROUP over a window of numbers around the one asked
//                for, kept while the caller moves inside it; the window
//                grows when it holds nothing, so a long gap costs a few
//                answers, and no article is fetched
//   fetch        ARTICLE, copied line by line into the work file and shown
//                from there
//   header       HEAD
//   list         one OVER (or HDR) for the whole range
//   post         POST of the finished article file
//
// A cancel sends its control message through post and deletes nothing
// here: the server does the cancelling. Every failure is told to the
// caller and written to the errors log, and the call goes on.
#include "sections/news/nntp_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/call_state.h"
#include "base/log.h"
#include "editor/headers.h"
#include "editor/internet.h"
#include "editor/message.h"
#include "sections/news/nntp_client.h"
#include "term/term_io.h"

namespace {

// The article numbers LISTGROUP gave for lo..hi of one group.
struct number_window {
  std::string group;
  long lo = 0, hi = -1;
  std::vector<long> present;
};
// Kept for the call: stepping through a group asks the server once per
// window, not once per article.
number_window window;

// The answer of the GROUP that open sent, for the scan that follows it.
struct opened_group {
  std::string group;
  group_numbers numbers;
  bool fresh = false;
};
// Handed from open to the scan that follows it, so entering a forum is
// one GROUP.
opened_group opened;

void say_failure(const std::string& why) {
  term_printf("\nNews server: %s.\n", why.c_str());
  log_line("errors", "nntp: " + why);
}

void say_refusal(const char* what, const nntp_status& st) {
  if (st.code < 0) return say_failure(nntp_failure());
  if (st.code == 480 && !nntp_failure().empty()) return say_failure(nntp_failure());
  std::string why = std::string(what) + " (" + std::to_string(st.code) + " " + st.text + ")";
  say_failure(why);
}

std::string group_name() { return cur_forum ? std::string(cur_forum->name.view()) : std::string(); }

// GROUP for the current forum; false (said) when the server cannot be had
// or does not carry the group.
bool select_group(group_numbers& numbers) {
  std::string name = group_name();
  nntp_status st = nntp_group(name, numbers);
  if (st.code == 211) return true;
  if (st.code == 411) {
    term_printf("\nThe news server does not carry %s.\n", name.c_str());
    log_line("errors", "nntp: the news server does not carry " + name);
    return false;
  }
  say_refusal("the news server refused the group", st);
  return false;
}

void set_range(const group_numbers& g) {
  if (!cur_forum) return;
  bool empty = g.count == 0 || g.high < g.low || g.high == 0;
  cur_forum->low = empty ? 0 : std::max(g.low, 1L);
  cur_forum->high = empty ? 0 : g.high;
}

int nntp_open() {
  window = number_window{};
  opened = opened_group{};
  group_numbers numbers;
  if (!select_group(numbers)) return -1;
  opened = opened_group{group_name(), numbers, true};
  return 0;
}

void nntp_scan() {
  if (!cur_forum) return;
  group_numbers numbers;
  if (opened.fresh && opened.group == group_name()) {
    numbers = opened.numbers;
  } else if (!select_group(numbers)) {
    cur_forum->low = cur_forum->high = 0;
    return;
  }
  opened.fresh = false;
  window = number_window{};
  set_range(numbers);
}

// The numbers present in lo..hi, into the window; false (said) on failure.
bool load_window(long lo, long hi) {
  std::string name = group_name();
  nntp_status st = nntp_command("LISTGROUP " + name + " " + std::to_string(lo) + "-" + std::to_string(hi));
  if (st.code != 211) {
    say_refusal("the news server would not list the group's articles", st);
    return false;
  }
  window = number_window{name, lo, hi, {}};
  size_t most = static_cast<size_t>(hi - lo + 1);
  bool whole = nntp_block([&](const std::string& line) {
    long n;
    if (parse_article_number(line, n) && n >= lo && n <= hi && window.present.size() < most)
      window.present.push_back(n);
    return true;
  });
  if (!whole) {
    window = number_window{};
    say_failure(nntp_failure());
    return false;
  }
  std::sort(window.present.begin(), window.present.end());
  return true;
}

bool in_window(long n) { return window.group == group_name() && n >= window.lo && n <= window.hi; }

long nntp_step(long n, int direction) {
  if (!cur_forum || cur_forum->high == 0) return 0;
  long low = cur_forum->low, high = cur_forum->high;
  long span = 64;
  long found = 0;
  if (direction > 0) {
    for (long a = std::max(n, low); a <= high;) {
      if (!in_window(a) && !load_window(a, std::min(high, a + span - 1))) return 0;
      auto it = std::lower_bound(window.present.begin(), window.present.end(), a);
      if (it != window.present.end()) {
        found = *it;
        break;
      }
      a = window.hi + 1;
      span = std::min(span * 4, 1L << 20);
    }
  } else {
    for (long b = std::min(n, high); b >= low && b > 0;) {
      if (!in_window(b) && !load_window(std::max(low, b - span + 1), b)) return 0;
      auto it = std::upper_bound(window.present.begin(), window.present.end(), b);
      if (it != window.present.begin()) {
        found = *std::prev(it);
        break;
      }
      b = window.lo - 1;
      span = std::min(span * 4, 1L << 20);
    }
  }
  if (found != 0) currentarticle = found;
  return found;
}

// A private file for a header block or an article shown without a work
// file of the caller's.
std::string temporary_file(FILE*& f) {
  char name[] = "/tmp/kobble-nntp.XXXXXX";
  int fd = mkstemp(name);
  f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f && fd >= 0) close(fd);
  return f ? name : "";
}

// The block after the status into f, a line feed after each line; false
// (said) when the connection broke in the middle or the file cannot be
// written.
bool copy_block(FILE* f) {
  bool written = true;
  bool whole = nntp_block([&](const std::string& line) {
    written = fwrite(line.data(), 1, line.size(), f) == line.size() && putc('\n', f) != EOF;
    return written;
  });
  if (fclose(f) != 0) written = false;
  if (!whole)
    say_failure(nntp_failure());
  else if (!written)
    say_failure("the article could not be written to the work file");
  return whole && written;
}

// The kept copy of the last article shown without a work file.
std::string shown_copy;

int nntp_fetch(long n, const std::string* work_file) {
  nntp_status st = nntp_command("ARTICLE " + std::to_string(n));
  if (st.code == 423 || st.code == 430) return 0;
  if (st.code != 220) {
    say_refusal("the news server would not send the article", st);
    return 0;
  }
  FILE* f = nullptr;
  std::string path;
  if (work_file) {
    path = *work_file;
    // A new caller's home directory is made by the first work file in it.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    f = fopen(path.c_str(), "w");
  } else {
    if (!shown_copy.empty()) unlink(shown_copy.c_str());
    path = shown_copy = temporary_file(f);
  }
  if (!f) {
    say_failure("cannot write the work file " + path);
    nntp_block([](const std::string&) { return false; });
    return 0;
  }
  if (!copy_block(f)) {
    unlink(path.c_str());
    return 0;
  }
  display_message(path, 0);
  return 1;
}

void nntp_header(long n) {
  clear_headers();
  nntp_status st = nntp_command("HEAD " + std::to_string(n));
  if (st.code == 423 || st.code == 430) return;
  if (st.code != 221) return say_refusal("the news server would not send the article's headers", st);
  FILE* f = nullptr;
  std::string path = temporary_file(f);
  if (path.empty()) {
    nntp_block([](const std::string&) { return false; });
    return say_failure("cannot make a temporary file");
  }
  if (copy_block(f)) read_headers(msgsource{true, path, 0, 0});
  unlink(path.c_str());
}

int nntp_list(const std::string& header, long first, long last) {
  if (find_header(header) == h_none || first > last || first <= 0) return 0;
  std::string range = std::to_string(first) + "-" + std::to_string(last);
  bool over = overview_has(header);
  nntp_status st = nntp_command(over ? "OVER " + range : "HDR " + header + " " + range);
  if (st.code == 500 || st.code == 501) st = nntp_command(over ? "XOVER " + range : "XHDR " + header + " " + range);
  if (st.code == 423 || st.code == 420) return 0;  // nothing in the range
  if (st.code != 224 && st.code != 225 && st.code != 221) {
    say_refusal("the news server would not list the articles", st);
    return 0;
  }
  int printed = 0, on_page = 0;
  long previous = 0;
  bool whole = nntp_block([&](const std::string& line) {
    long n;
    std::string value;
    bool ok = over ? overview_field(line, header, n, value) : hdr_field(line, n, value);
    // Out of range or out of order: not what was asked for.
    if (!ok || n < first || n > last || n <= previous) return true;
    previous = n;
    if (value.find("=?") != std::string::npos) value = decode_words(value);
    if (value.empty()) return true;
    return list_article_line(n, value, printed, on_page);
  });
  if (!whole) say_failure(nntp_failure());
  return printed;
}

int nntp_post(const std::string&, const std::string& path) {
  nntp_status st = nntp_post_file(path);
  if (st.code == 240) return 0;
  say_refusal("the news server refused the article", st);
  return -1;
}

void nothing() {}

}  // namespace

const storeops nntp_store = {nntp_open, nntp_fetch, nntp_scan, nntp_step, nntp_post, nntp_list, nntp_header, nothing};
