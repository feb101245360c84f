#include "reader_fixture.h"

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "comm/comm_driver.h"
#include "core/call.h"
#include "core/settings.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "news/article_dir.h"
#include "news/article_store.h"
#include "news/join.h"
#include "news/reader.h"
#include "platform/console.h"
#include "platform/notice.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"

namespace {

std::deque<int> typed;
std::string received;
size_t seen_up_to = 0;
FILE* screen = nullptr;
char* screen_buf = nullptr;
size_t screen_len = 0;

int fake_getc() {
  if (typed.empty()) throw out_of_input{};
  int c = typed.front();
  typed.pop_front();
  return c;
}
void fake_putc(int c) { received += static_cast<char>(c); }
int fake_ready() { return 1; }
// Keys are typed when the program asks for them: nothing typed ahead
// interrupts the output.
int fake_peek() { return 0; }
int fake_carrier() { return 1; }

std::optional<forum_values> forum_now() {
  if (!cur_forum) return std::nullopt;
  return forum_values{cur_forum->name, cur_forum->title, cur_forum->low, cur_forum->high};
}

void quiet(const std::string&) {}

}  // namespace

void news_test::SetUp() {
  char tmpl[] = "/tmp/kobble-reader-XXXXXX";
  root = mkdtemp(tmpl);
  conf = settings{};
  conf.kobble = root;
  conf.user = root + "/users";
  conf.pathwidth = 0;
  conf.input_mask = 255;
  conf.cookie_ok = 10;
  conf.boardname = "%B";
  conf.scan = "[RET] %[-%], Quit: ";
  conf.scan_end = "Post, Titles, [%[-%]] Quit: ";
  conf.newscan = "Qs> ";
  conf.newscan_end = "Qs> Post here? ";
  for (const char* d : {"system", "text", "menus", "help", "users"})
    std::filesystem::create_directories(root + "/" + d);
  conf.paths.system = root + "/system";
  conf.paths.text = root + "/text";
  conf.paths.menus = root + "/menus";
  conf.paths.help = root + "/help";
  conf.paths.admin = root + "/system";
  call = call_state{};
  call.cur_user = std::make_unique<pwrec>();
  strcpy(call.cur_user->pw_name, "reader");
  call.cur_user->pw_access = 5;
  call.login_time = 1000;
  terminal = terminal_state{};
  terminal.page_length = 20;
  input_line = typed_line{};
  typed.clear();
  received.clear();
  seen_up_to = 0;
  comm_table t = no_driver;
  t.kind = 1;
  t.tt_getc = fake_getc;
  t.tt_putc = fake_putc;
  t.tt_ready = fake_ready;
  t.tt_peek = fake_peek;
  t.tt_carrier = fake_carrier;
  comm_driver = t;
  line.local_only = false;
  line.ignore_carrier = true;
  screen = open_memstream(&screen_buf, &screen_len);
  console_attach(-1, screen, false, false);
  set_notice_sink(quiet);
  current_forum_hook = forum_now;
  current_article_hook = [] { return currentarticle; };
  msg_term = terminal_message_io();
  reset_message_state();
  forget_article_listings();
  currentarticle = 0;
  has_joinfile = false;
}

void news_test::TearDown() {
  console_detach();
  if (screen) fclose(screen);
  free(screen_buf);
  screen = nullptr;
  screen_buf = nullptr;
  comm_driver = no_driver;
  line = line_flags{};
  set_notice_sink(nullptr);
  current_forum_hook = [] { return std::optional<forum_values>(); };
  current_article_hook = [] { return 0L; };
  forum_table.clear();
  cur_forum = nullptr;
  cur_head = nullptr;
  call = call_state{};
  std::filesystem::remove_all(root);
}

void news_test::forums(const std::string& lines) {
  std::ofstream(root + "/system/forums") << "FORUM /dir=" << root << "/news\n" << lines;
  forum_table.clear();
  cur_forum = nullptr;
  cur_head = nullptr;
  forum_table.emplace_back();
  read_forum_file(root + "/system/forums", forum_table[0]);
}

void news_test::article(const std::string& forum, long n, const std::string& text) {
  std::string dir = root + "/news/" + forum;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + std::to_string(n)) << text;
}

void news_test::articles(const std::string& forum, long first, long last, int body_lines) {
  for (long n = first; n <= last; ++n) {
    std::string text = "From: user" + std::to_string(n) + "@junction\nSubject: Topic " + std::to_string(n) + "\n\n";
    for (int i = 1; i <= body_lines; ++i) text += "Body " + std::to_string(n) + " line " + std::to_string(i) + "\n";
    article(forum, n, text);
  }
}

void news_test::write_file(const std::string& relative, const std::string& text) {
  std::filesystem::path path = root + "/" + relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void news_test::joinfile(const std::string& text) {
  std::filesystem::create_directories(root + "/users/reader");
  std::ofstream(root + "/users/reader/join") << text;
}

std::string news_test::joinfile_text() {
  std::ifstream in(root + "/users/reader/join");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool news_test::joinfile_exists() { return std::filesystem::exists(root + "/users/reader/join"); }

forum& news_test::named(const std::string& name) {
  forum* f = find_forum(name);
  EXPECT_NE(f, nullptr) << name;
  return *f;
}

void news_test::select(const std::string& name) { ASSERT_TRUE(select_forum(name)) << name; }

void news_test::type(const std::string& keys) {
  for (unsigned char c : keys) typed.push_back(c == '\n' ? '\r' : c);
}

bool news_test::run(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const out_of_input&) {
    return false;
  }
  return true;
}

std::string news_test::seen() {
  std::string out;
  for (size_t i = seen_up_to; i < received.size(); ++i)
    if (received[i] != '\r') out += received[i];
  seen_up_to = received.size();
  return out;
}
