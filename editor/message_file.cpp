// Writing messages, copying bodies, moving text between files and the line
// buffer, quoting and signatures.
//
// A message written here is the header table in table order followed by
// the body; the body comes from the line buffer or from a stretch of a
// file (msgsource). A new file that cannot be finished is removed, so a
// full disk never leaves half an article behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/internet.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "editor/text_file.h"
#include "editor/work_file.h"
#include "platform/text.h"

namespace {

constexpr size_t copy_block = 8192;
constexpr size_t quote_line_max = 511;
constexpr size_t signature_line_max = 79;

bool write_text(FILE* f, const std::string& text) { return fwrite(text.data(), 1, text.size(), f) == text.size(); }

// Close, and report a write that did not reach the disk.
bool finish(file_ptr& f, const char* operation, const std::string& path, bool ok = true) {
  ok = ok && !ferror(f.get());
  ok = fclose(f.release()) == 0 && ok;
  if (!ok) report_disk_full(operation, path.c_str());
  return ok;
}

// Copy s.length bytes: whole blocks, then the rest (which text mode cuts
// before the first byte 0 or 1).
bool copy_length(FILE* in, FILE* out, size_t length, bool binary) {
  std::vector<char> buf(copy_block);
  while (length > 0) {
    size_t want = length >= copy_block ? copy_block : length;
    size_t got = fread(buf.data(), 1, want, in);
    if (got == 0) break;
    size_t put = got;
    if (!binary && want < copy_block) {
      for (size_t i = 0; i < got; ++i)
        if (buf[i] == '\0' || buf[i] == '\1') {
          put = i;
          break;
        }
    }
    if (fwrite(buf.data(), 1, put, out) != put) return false;
    if (put < got || got < want) break;
    length -= got;
  }
  return true;
}

// Copy lines up to the end of the file or a line beginning with the byte 1.
bool copy_lines(FILE* in, FILE* out) {
  bool line_start = true;
  int c;
  while ((c = getc(in)) != EOF) {
    if (line_start && c == '\1') break;
    if (putc(c, out) == EOF) return false;
    line_start = c == '\n';
  }
  return true;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Up to max_lines lines of the file, each at most 79 characters.
bool read_signature(const std::string& path, int max_lines, std::vector<std::string>& lines) {
  file_ptr f = open_text_for_reading(path, nullptr);
  if (!f) return false;
  line_reader reader(f.get(), signature_line_max);
  std::string line;
  while (static_cast<int>(lines.size()) < max_lines && reader.next(line)) lines.push_back(line);
  return true;
}

// The signature at the end of the work file, over any end-of-file marks
// (Ctrl-Z) an editor left there.
void sign_work_file(const std::string& path, const std::vector<std::string>& lines) {
  file_ptr f = open_text_for_writing(path, "r+", true, nullptr);
  if (!f) {
    report_error("append", path.c_str());
    return;
  }
  FILE* w = f.get();
  fseek(w, 0, SEEK_END);
  long end = ftell(w);
  while (end > 0) {
    fseek(w, end - 1, SEEK_SET);
    if (getc(w) != 26) break;
    --end;
  }
  fseek(w, end, SEEK_SET);
  if (ftruncate(fileno(w), end) != 0) {
    report_error("append", path.c_str());
    return;
  }
  std::string text = "\n";
  for (const auto& l : lines) text += l + "\n";
  write_text(w, text);
  finish(f, "append", path);
}

}  // namespace

namespace {

// The body of s (lines, when it is not in a file) to the end of path.
int append_text(const std::string& path, const msgsource& s, const std::vector<std::string>& lines, const char* mode) {
  file_ptr out = open_text_for_writing(path, mode, false, nullptr);
  if (!out) {
    report_error("append", path.c_str());
    return -1;
  }
  bool ok = true;
  if (!s.in_file) {
    for (const auto& line : lines) ok = ok && write_text(out.get(), line + "\n");
  } else {
    file_ptr in = open_text_for_reading(s.path, nullptr);
    if (!in || fseek(in.get(), s.start, SEEK_SET) != 0) {
      report_error("append", s.path.c_str());
      return -1;
    }
    bool binary = strchr(mode, 'b') != nullptr;
    ok = s.length > 0    ? copy_length(in.get(), out.get(), static_cast<size_t>(s.length), binary)
         : s.length == 0 ? copy_lines(in.get(), out.get())
                         : true;
  }
  return finish(out, "append", path, ok) ? 0 : -1;
}

}  // namespace

int append_body(const std::string& path, const msgsource& s, const char* mode) {
  return append_text(path, s, linebuffer.lines, mode);
}

int append_body(const std::string& path, const draft& d, const char* mode) {
  return append_text(path, d.body, d.lines, mode);
}

int write_message(const draft& d, const std::string& path, message_kind kind, bool from_line) {
  bool device = false;
  file_ptr f = open_text_for_writing(path, kind == kind_append ? "a" : "w", true, &device);
  if (!f) {
    if (device)
      log_device_refused();
    else
      report_error("write text", path.c_str());
    return -1;
  }
  std::string head;
  if (from_line && !conf.uucpfrom.empty()) {
    head += "From " + msg_term.expand(conf.uucpfrom) + "  " + format_time(3, -1) + "\n";
  }
  for (int i = 0; i < header_count; ++i) {
    const header_entry& h = d.headers[i];
    if (!h.value.empty()) head += std::string(h.name) + ": " + h.value + "\n";
    if (kind == kind_local_post && i == h_comments && !conf.comment.empty())
      head += msg_term.expand(conf.comment) + "\n";
  }
  head += "\n";
  bool written = write_text(f.get(), head);
  if (finish(f, "write text", path, written) && append_text(path, d.body, d.lines, "ab") == 0) return 0;
  if (kind != kind_append) unlink(path.c_str());
  return -1;
}

int writefile(const std::string& path) {
  bool device = false;
  file_ptr f = open_text_for_writing(path, "w", true, &device);
  if (!f) {
    if (device)
      log_device_refused();
    else
      report_error("writefile", path.c_str());
    return -1;
  }
  bool ok = true;
  for (const auto& line : linebuffer.lines) ok = ok && write_text(f.get(), line + "\n");
  return finish(f, "writefile", path, ok) ? 0 : -1;
}

bool readfile(const std::string& path, bool ask) {
  linebuffer.clear();
  bool device = false;
  file_ptr f = open_text_for_reading(path, &device);
  if (device) {
    log_device_refused();
    return false;
  }
  if (f) {
    line_reader reader(f.get(), buffer_line_max);
    std::string line;
    while (linebuffer.count() < linebuffer.capacity() - 1 && reader.next(line)) linebuffer.add(line);
    return true;
  }
  if (ask) return !path.empty() && answer_is_yes(msg_term.input("\nCreate " + base_name(path) + "? ", ""));
  report_error("readfile", path.c_str());
  return false;
}

void quote_message(const msgsource& s) {
  if (!s.in_file) return;
  file_ptr f = open_text_for_reading(s.path, nullptr);
  if (!f) return;
  linebuffer.clear();
  linebuffer.lines.assign(2, "");
  if (fseek(f.get(), s.start, SEEK_SET) == 0) {
    line_reader reader(f.get(), quote_line_max);
    std::string line;
    bool body = false;
    // A body from the network in another charset is quoted in the PC's.
    std::string charset;
    bool quoted_printable = false;
    while (reader.next(line)) {
      if (!reader.starts_line) continue;
      if (!line.empty() && line[0] == '\1') break;
      if (line.empty()) {
        body = true;
        break;
      }
      if (same_nocase(line.substr(0, 13), "content-type:")) charset = content_charset(line.substr(13));
      if (same_nocase(line.substr(0, 26), "content-transfer-encoding:"))
        quoted_printable = to_lower(line).find("quoted-printable") != std::string::npos;
    }
    // Two lines stay free: the one after the quote, and none beyond.
    while (body && linebuffer.count() + 1 < linebuffer.capacity() && reader.next(line)) {
      if (reader.starts_line && !line.empty() && line[0] == '\1') break;
      if (!charset.empty()) line = from_charset(quoted_printable ? unquote_printable_line(line) : line, charset);
      char buf[100];
      snprintf(buf, sizeof buf, "%.6s %.77s", conf.quote.c_str(), line.c_str());
      linebuffer.lines.push_back(buf);
    }
  }
  linebuffer.lines.push_back("");
  linebuffer.line(1) = (decode_words(remembered.from) + " writes:").substr(0, buffer_line_max);
  reply_headers();
  msg_term.print("\nNOTE - Please delete any unnecessary text in the\n");
  msg_term.print("       quoted message, as it tends to get annoying...\n");
}

void append_signature(const std::string& name) {
  if (name.empty()) return;
  if (!linebuffer.in_file && linebuffer.count() > linebuffer.capacity() - 5) return;
  std::vector<std::string> lines;
  std::string home = caller_home();
  if (home.empty() || !read_signature(home + "/" + name, 9, lines)) {
    if (!read_signature(conf.paths.system + "/sig", 5, lines)) return;
    for (auto& l : lines) l = msg_term.expand(l);
  }
  if (linebuffer.in_file) {
    sign_work_file(linebuffer.work_file, lines);
    return;
  }
  linebuffer.add("");
  for (const auto& l : lines)
    if (!linebuffer.add(l.substr(0, 80))) break;
}
