#include "term/text_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace {

constexpr int form_feed = 12;

// Longest piece of a line read at once.
constexpr size_t piece_length = 511;


// Could the end of this piece be the start of a code that goes on in the
// next characters of the file?
bool code_cut(const std::string& s) {
  size_t n = s.size();
  if (s[n - 1] == '~' || s[n - 1] == form_feed) return true;
  return n >= 2 && s[n - 2] == '~' && (s[n - 1] == '%' || s[n - 1] == '^');
}

// The next line, or its next 511 characters, with its line feed. A code
// cut by the limit is completed from the file.
bool read_piece(FILE* f, std::string& s) {
  s.clear();
  int c = 0;
  while (s.size() < piece_length && (c = getc(f)) != EOF) {
    s += static_cast<char>(c);
    if (c == '\n') return true;
  }
  if (s.empty()) return false;
  for (int extra = 0; extra < 2 && code_cut(s) && (c = getc(f)) != EOF; ++extra) s += static_cast<char>(c);
  return true;
}

// Paging through a text: lines since the last question.
struct pager {
  int lines = 0;
  // Count one line; false when the caller declines to see more.
  bool count() {
    if (terminal.page_length <= 0 || ++lines < terminal.page_length) return true;
    lines = 0;
    return more_prompt();
  }
};

enum class shown { go_on, stop };

// A line holding codes, character by character.
shown coded_line(const std::string& s, pager& page) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == form_feed) {
      if (i + 1 < s.size() && s[i + 1] == form_feed) {
        ++i;
        read_key(true);
        clear_screen();
      } else if (!more_prompt()) {
        return shown::stop;
      }
      page.lines = 0;
      continue;
    }
    if (c == '~' && i + 1 < s.size()) {
      char code = s[i + 1];
      if (code == '*') {
        clear_screen();
        page.lines = 0;
        ++i;
        continue;
      }
      if (code == '|') return shown::stop;
      if ((code == '%' || code == '^') && i + 2 < s.size()) {
        char what = s[i + 2];
        i += 2;
        int key;
        if (code == '%') {
          key = expand_text(std::string{'%', what});
        } else {
          inverse_toggle();
          key = term_putc(static_cast<unsigned char>(what));
        }
        if (output_interrupted(key)) return shown::stop;
        if (what == '\n' && !page.count()) return shown::stop;
        continue;
      }
    }
    if (output_interrupted(term_putc(c))) return shown::stop;
    if (c == '\n' && !page.count()) return shown::stop;
  }
  return shown::go_on;
}

void show_file(FILE* f) {
  line_batch batch;  // a file with codes goes out in pieces too
  pager page;
  std::string s;
  while (read_piece(f, s)) {
    if (s.find('~') == std::string::npos && s.find(static_cast<char>(form_feed)) == std::string::npos) {
      terminal.paging_active = 1;
      if (output_interrupted(term_write(s))) break;
      if (!page.count()) break;
    } else {
      terminal.paging_active = 2;
      if (coded_line(s, page) == shown::stop) break;
    }
  }
  terminal.paging_active = 0;
}

std::mt19937& random_numbers() {
  static unsigned picks = 0;
  static std::mt19937 gen;
  time_t t = static_cast<time_t>(platform_time());
  struct tm lt {};
  localtime_r(&t, &lt);
  std::seed_seq seed{static_cast<unsigned>(lt.tm_min), static_cast<unsigned>(lt.tm_sec),
                     static_cast<unsigned>(platform_hundredths() % 100), static_cast<unsigned>(t), ++picks};
  gen.seed(seed);
  return gen;
}

void show_open_file(FILE* f) {
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISCHR(st.st_mode)) return;  // a device: nothing to show
  screen_batch whole;  // the screen gets the text in one piece, not line by line
  show_file(f);
}

}  // namespace

// Where the last count records begin: just after the separator that makes
// the count, read backwards from the end, exceed count.
std::string report_path(const std::string& path) {
  std::string p = to_lower(path);
  if (p.size() >= 2 && p[1] == ':') p.erase(0, 2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

long tail_start(FILE* f, long count, int separator) {
  if (fseek(f, 0, SEEK_END) != 0) return 0;
  long pos = ftell(f);
  long seen = 0;
  char buf[4096];
  while (pos > 0) {
    long chunk = pos < static_cast<long>(sizeof buf) ? pos : static_cast<long>(sizeof buf);
    pos -= chunk;
    if (fseek(f, pos, SEEK_SET) != 0 || fread(buf, 1, chunk, f) != static_cast<size_t>(chunk)) return 0;
    for (long i = chunk - 1; i >= 0; --i)
      if (static_cast<unsigned char>(buf[i]) == separator && ++seen > count) return pos + i + 1;
  }
  return 0;
}

// A text may come twice: "<name>.ans" with ANSI colours and PC graphics
// for a terminal that shows them (the caller's terminal speaks ANSI, or the
// call is on the console, which does), and "<name>" in plain text for
// everybody else.
bool show_text(const char* name) {
  std::string base = conf.paths.text + "/" + name;
  bool ansi = terminal.ansi_mode || (caller_line.local_only && screen_is_terminal());
  file_ptr f;
  if (ansi) f = open_file(file_in_any_case(base + ".ans"), "rb");
  if (!f) f = open_file(file_in_any_case(base), "rb");
  if (!f) return false;
  show_open_file(f.get());
  return true;
}

void show_menu(const std::string& name) { type_file(conf.paths.menus + "/" + name); }

void type_file(const std::string& path) {
  file_ptr f = open_file(file_in_any_case(path), "rb");
  if (!f) {
    report_error("type", report_path(path).c_str());
    return;
  }
  show_open_file(f.get());
}

void show_tail(const std::string& path, int count, int separator) {
  if (count < 0) {
    count = 20;
    separator = '\n';
  }
  file_ptr f(fopen(path.c_str(), "rb"));
  if (!f) return;
  long start = tail_start(f.get(), count, separator);
  term_putc('\n');
  if (fseek(f.get(), start, SEEK_SET) != 0) return;
  pager page;
  std::string s;
  while (read_piece(f.get(), s)) {
    bool whole = !s.empty() && s.back() == '\n';
    if (whole) s.pop_back();
    if (whole && !s.empty() && s.back() == '\r') s.pop_back();
    if (!s.empty() && s[0] == form_feed) {
      if (!more_prompt()) break;
      s[0] = '\r';
      page.lines = 0;
    }
    terminal.paging_active = 1;
    s += '\n';
    if (output_interrupted(term_write(s))) break;
    if (!page.count()) break;
  }
  terminal.paging_active = 0;
}

void random_entry(const std::string& name) {
  file_ptr f(fopen(file_in_any_case(conf.paths.system + "/" + name).c_str(), "rb"));
  if (!f) return;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return;
  long size = static_cast<long>(st.st_size);
  constexpr int tries = 8;
  for (int t = 0; t < tries && size > 0; ++t) {
    std::uniform_int_distribution<long> position(0, size - 1);
    if (fseek(f.get(), position(random_numbers()), SEEK_SET) != 0) continue;
    int c;
    while ((c = getc(f.get())) != EOF && c != '|') {
    }
    if (c == EOF || getc(f.get()) == EOF) continue;  // no entry starts after this point
    // Nothing but the line end after the last bar (as an editor saves the
    // file) is no entry either: it would show an empty cookie.
    if ((c = getc(f.get())) == EOF) continue;
    std::string chunk;
    for (; c != EOF && c != '|'; c = getc(f.get())) {
      chunk += static_cast<char>(c);
      if (chunk.size() == 1024) {
        term_write(chunk);
        chunk.clear();
      }
    }
    chunk += '\n';
    term_write(chunk);
    return;
  }
  term_printf("Huzzah!\n");
}
