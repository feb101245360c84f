/*
 * Builds a scratch system directory for each message test and points the settings at it, then
 * swaps the message terminal for callbacks that write into the global fake. Those callbacks record
 * everything shown, every prompt and its carried text, and replay the scripted answers in order.
 * Notices go into the running test's notices string. SetUp resets the settings before loading
 * header flags and clearing header and message state, so those start from blank settings. TearDown
 * puts the real terminal and notice handling back and deletes the directory.
 */
#include "editor_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/call.h"
#include "base/settings.h"
#include "editor/headers.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "platform/clock.h"
#include "platform/notice.h"

// Global so the free callback functions, which get no test object, can reach the script and the
// record.
fake_terminal fake;

namespace {

// Null between tests, so a notice sent with no test running is dropped.
std::string* notice_target = nullptr;
void collect_notice(const std::string& text) {
  if (notice_target) *notice_target += text;
}

int fake_print_paged(const std::string& line) {
  // The index is taken before the push, so it is the 0-based number of this line; returning a
  // blank at interrupt_at reports that the caller stopped there.
  int index = static_cast<int>(fake.lines.size());
  fake.lines.push_back(line);
  fake.out += line + "\n";
  return index == fake.interrupt_at ? ' ' : 0;
}
void fake_print(const std::string& text) { fake.out += text; }
bool fake_more() {
  // Each time the question is asked it is counted and "[more]" is added to the output, so tests
  // can see where paging stopped.
  ++fake.more_asked;
  fake.out += "[more]";
  if (fake.more_answers.empty()) return true;
  bool a = fake.more_answers.front();
  fake.more_answers.pop_front();
  return a;
}
int fake_page_length() { return fake.page_length; }
// The prompt and the text offered to start the input are both recorded; once the script runs out
// every answer is the empty line.
std::string fake_input(const std::string& prompt, const std::string& carry) {
  fake.prompts.push_back(prompt);
  fake.carries.push_back(carry);
  fake.out += prompt;
  if (fake.answers.empty()) return "";
  std::string a = fake.answers.front();
  fake.answers.pop_front();
  return a;
}
// Marks what went through expansion.
std::string fake_expand(const std::string& tmpl) { return "<" + tmpl + ">"; }

}  // namespace

void MessageTest::SetUp() {
  char tmpl[] = "/tmp/kobble-editor-XXXXXX";
  // mkdtemp fills in the X's of tmpl in place, and dir keeps a copy of the resulting path.
  dir = mkdtemp(tmpl);
  for (const char* d : {"admin", "system", "users", "users/sam"}) mkdir(path(d).c_str(), 0755);
  conf = settings{};
  conf.paths.admin = path("admin");
  conf.paths.system = path("system");
  conf.user = path("users");
  conf.buflines = 256;
  // GCC 12 wrongly warns of overlapping copies in std::string's assignment
  // of a short literal; silenced for this line only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  conf.quote = ">";
#pragma GCC diagnostic pop
  conf.uucpfrom = "%A";
  conf.node = "testbox";
  conf.zone_name = "GMT";
  reset_for_new_call();
  fake = fake_terminal{};
  // Paged lines, plain text, the more question, the page length, line input and expansion all go
  // to the fakes above.
  msg_term = message_terminal{fake_print_paged, fake_print, fake_more, fake_page_length, fake_input, fake_expand};
  notice_target = &notices;
  set_notice_sink(collect_notice);
  load_header_flags();
  clear_headers();
  forget_remembered();
  reset_message_state();
  // A fresh line buffer, so text from an earlier test is not carried over.
  linebuffer = line_buffer{};
}

void MessageTest::TearDown() {
  set_notice_sink(nullptr);
  notice_target = nullptr;
  // Puts back the real terminal callbacks that SetUp replaced.
  msg_term = terminal_message_io();
  clear_fake_time();
  std::filesystem::remove_all(dir);
}

void MessageTest::write(const std::string& name, const std::string& text) const {
  // Binary with truncation, so the file holds exactly the given text.
  std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
}

std::string MessageTest::read(const std::string& name) const {
  // A file that does not exist reads as the empty string, so errors() is "" when nothing was
  // logged.
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
