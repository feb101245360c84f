// Small helpers shared by the user commands and the interpreter: the
// caller's words, comparisons without regard to case, paged listings. (Case
// mapping, trimming, keeping the printable characters and searching without
// regard to case are in platform/text.h; account text fields are read and
// stored with pw_text and put_pw_text of base/pwrec.h.)
#pragma once
#include <strings.h>

#include <cctype>
#include <optional>
#include <string>

#include "base/call_state.h"
#include "base/pwrec.h"
#include "platform/text.h"
#include "term/line_input.h"
#include "term/term_io.h"

namespace user_cmd {

// A listing the caller may stop: a blank or Ctrl-C typed while a line is
// shown, or "no" at the more question asked after every per_page lines
// (never when per_page is 0 or less).
class paged_listing {
 public:
  explicit paged_listing(int per_page) : per_page_(per_page) {}
  ~paged_listing() { terminal.paging_active = 0; }
  // Show one line; false when the listing is to stop.
  bool show(const std::string& text) {
    terminal.paging_active = 1;
    int key = term_write(text);
    if (output_interrupted(key)) return false;
    if (per_page_ <= 0 || ++lines_ < per_page_) return true;
    lines_ = 0;
    return more_prompt();
  }

 private:
  int per_page_;
  int lines_ = 0;
};

// A word that is a count: digits only.
inline std::optional<long> count_word(const std::string& w) {
  if (w.empty() || w.size() > 9) return std::nullopt;
  for (char c : w)
    if (!isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return atol(w.c_str());
}

// The login name of the caller; empty with no one logged in.

// Was the time (system time, 0 for never) today?
bool is_today(int64_t t);

void insufficient_privilege();
// What the caller is told when a section of the system is not built.
void not_available(const char* what);

}  // namespace user_cmd
