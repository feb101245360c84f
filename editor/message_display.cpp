// Showing a message to the caller and reading its header block.
//
// A message is shown line by line: the header block with the headers
// flagged "ignore" hidden (unless every header is asked for), then the
// body, optionally rotated by 13. Output pauses with the more question every
// page_length screen lines and at every form feed, and stops when the
// caller interrupts it or declines to go on.
#include <cctype>

#include "base/call_state.h"
#include "base/log.h"
#include "editor/internet.h"
#include "editor/line_editor.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "editor/text_file.h"
#include "platform/text.h"
#include "term/term_io.h"

int displaymode = 0;
std::string current_article_file;

namespace {
const bool message_state_resets = on_new_call(reset_message_state);
}  // namespace

namespace {

constexpr size_t display_line_max = 511;

struct display_state {
  bool in_body = false;
  bool hide = false;
  int count = 0;  // screen lines shown on this page
  // What the message says of its body: the charset of its Content-Type
  // (empty for none: the PC's own, as every message of the system) and
  // whether it is quoted-printable.
  std::string charset;
  bool quoted_printable = false;
};

// The Content-Transfer-Encoding header, which the header table does not
// keep.
bool quoted_printable_header(const std::string& line) {
  constexpr std::string_view name = "content-transfer-encoding:";
  if (line.size() < name.size() || !same_nocase(std::string_view(line).substr(0, name.size()), name)) return false;
  std::string value = line.substr(name.size());
  value.erase(0, value.find_first_not_of(" \t"));
  return same_nocase(value.substr(0, 16), "quoted-printable");
}

void rotate13(std::string& line) {
  for (char& c : line) {
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
      c = static_cast<char>(c + 13);
    else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
      c = static_cast<char>(c - 13);
  }
}

// Print one line and page; false when the caller stopped the output.
bool show(display_state& st, const std::string& line) {
  int key = msg_term.print_paged(line);
  if (output_interrupted(key)) return false;
  st.count += static_cast<int>(line.size() / 80) + 1;
  if (st.count >= msg_term.page_length()) {
    st.count = 0;
    if (!msg_term.more()) return false;
  }
  return true;
}

// One piece of the message; false to stop. A piece that continues a line
// longer than the reading limit is never taken for a header of its own.
bool line_step(display_state& st, std::string line, bool starts_line) {
  if (!st.in_body) {
    if (starts_line && !line.empty() && line[0] != ' ' && line[0] != '\t') {
      header_id id = parse_header_line(line);
      if (id != h_none && displaymode != 1) st.hide = (headertable[id].flags & hdr_ignore) != 0;
      if (quoted_printable_header(line)) st.quoted_printable = true;
    }
    bool blank = starts_line && line.empty();
    // Encoded words from the network are shown in the caller's set (all
    // headers view: as they stand).
    if (displaymode != 1 && line.find("=?") != std::string::npos) line = decode_words(line);
    if ((displaymode == 1 || !st.hide || blank) && !show(st, line)) return false;
    if (blank) {
      st.in_body = true;
      st.charset = content_charset(header_value(h_content_type));
    }
    return true;
  }
  if (!st.charset.empty() && displaymode != 1) {
    if (st.quoted_printable) line = unquote_printable_line(line);
    line = from_charset(line, st.charset);
  }
  if (starts_line && !line.empty() && line[0] == '\f') {
    msg_term.print("^L\n");
    if (!msg_term.more()) return false;
    st.count = 0;
    line[0] = '\r';
  }
  if (displaymode == 2) rotate13(line);
  return show(st, line);
}

void show_lines(FILE* f) {
  display_state st;
  line_reader reader(f, display_line_max);
  std::string line;
  while (reader.next(line)) {
    if (reader.starts_line && !line.empty() && line[0] == '\1') break;
    if (!line_step(st, std::move(line), reader.starts_line)) break;
  }
}

void finish_display(const std::string& name) {
  remember_headers();
  current_article_file = name;
  displaymode = 0;
}

}  // namespace

void reset_message_state() {
  displaymode = 0;
  current_article_file.clear();
  anonymousflag = false;
}

void read_headers(const msgsource& s) {
  clear_headers();
  file_ptr f = open_text_for_reading(s.path, nullptr);
  if (!f || fseek(f.get(), s.start, SEEK_SET) != 0) return;
  line_reader reader(f.get(), display_line_max);
  std::string line;
  while (reader.next(line)) {
    if (!reader.starts_line) continue;
    if (!line.empty() && line[0] == '\1') break;
    if (line.empty() && !header_value(h_from).empty()) break;
    parse_header_line(line);
  }
}

int display_message(const std::string& path, int32_t offset) {
  clear_headers();
  bool device = false;
  file_ptr f = open_text_for_reading(path, &device);
  if (!f) {
    if (device)
      log_device_refused();
    else
      report_error("read text", path.c_str());
    return -1;
  }
  if (fseek(f.get(), offset, SEEK_SET) != 0) {
    report_error("read text fseek", path.c_str());
    return -1;
  }
  show_lines(f.get());
  f.reset();
  finish_display(path);
  return 0;
}

int display_open_message(const std::string& name, FILE* f, int32_t offset) {
  clear_headers();
  if (fseek(f, offset, SEEK_SET) != 0) {
    report_error("read tex fseek", name.c_str());
    return -1;
  }
  show_lines(f);
  finish_display(name);
  return 0;
}
