/*
 * Builds a throwaway news system for each reader test. SetUp makes a temporary directory tree,
 * points the settings at it, logs in a caller named reader and connects a scripted fake line to an
 * in-memory screen. TearDown removes the hooks and global forum state and deletes the tree. The
 * helpers write the forum configuration, articles and the join file under root, so a test must
 * call forums before named or select can find anything. type queues keys on the fake line, run
 * executes code against those keys, and seen drains what was sent back.
 */
#include "reader_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/call.h"
#include "base/settings.h"
#include "editor/message.h"
#include "editor/message_terminal.h"
#include "platform/notice.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/join.h"
#include "sections/news/reader.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"

namespace {

// Feeds the terminal hooks the current forum's name, title and article range, or nothing while no
// forum is selected.
std::optional<forum_values> forum_now() {
  if (!cur_forum) return std::nullopt;
  return forum_values{cur_forum->name, cur_forum->title, cur_forum->low, cur_forum->high};
}

void quiet(const std::string&) {}

}  // namespace

void news_test::SetUp() {
  // mkdtemp replaces the X's in place, so the template must be a writable array; root keeps the
  // resulting path.
  char tmpl[] = "/tmp/kobble-reader-XXXXXX";
  root = mkdtemp(tmpl);
  conf = settings{};
  conf.kobble = root;
  conf.user = root + "/users";
  conf.pathwidth = 0;
  conf.input_mask = 255;
  conf.cookie_ok = 10;
  conf.boardname = "%B";
  // The prompt texts are fixed here because the reader tests search their output for exact strings
  // such as "[RET] 1-10, Quit: " and "Qs> Post here? ".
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
  // The call is reset before the user is created, so the new user record is the one left in place.
  reset_for_new_call();
  call.cur_user = std::make_unique<pwrec>();
  strcpy(call.cur_user->pw_name, "reader");
  call.cur_user->pw_access = 5;
  call.login_time = 1000;
  terminal = terminal_state{};
  terminal.page_length = 20;
  input_line = typed_line{};
  // The fake line is connected only after the terminal and input state are cleared, so scripted
  // keys meet a fresh line.
  call_on_fake_line(fake_caller::scripted, screen_.file());
  set_notice_sink(quiet);
  term_hooks.current_forum = forum_now;
  term_hooks.current_article = [] { return currentarticle; };
  msg_term = terminal_message_io();
  reset_message_state();
  forget_article_listings();
  currentarticle = 0;
  has_joinfile = false;
}

void news_test::TearDown() {
  hang_up_fake_line();
  set_notice_sink(nullptr);
  // The hooks are replaced rather than left pointing at forum_now, which would read forum state
  // that is cleared just below.
  term_hooks.current_forum = [] { return std::optional<forum_values>(); };
  term_hooks.current_article = [] { return 0L; };
  forum_table.clear();
  cur_forum = nullptr;
  cur_head = nullptr;
  reset_for_new_call();
  std::filesystem::remove_all(root);
}

void news_test::forums(const std::string& lines) {
  // The file always begins with a FORUM line whose directory is root/news, followed by the test's
  // lines, and the table is rebuilt as a single entry read from that file.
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
  // When no join file exists the stream fails and the result is an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool news_test::joinfile_exists() { return std::filesystem::exists(root + "/users/reader/join"); }

forum& news_test::named(const std::string& name) {
  forum* f = find_forum(name);
  EXPECT_NE(f, nullptr) << name;
  return *f;
}

void news_test::select(const std::string& name) { ASSERT_TRUE(select_forum(name)) << name; }

void news_test::type(const std::string& keys) { caller.type(keys, true); }

bool news_test::run(const std::function<void()>& fn) { return ran_on_typed_keys(fn); }

std::string news_test::seen() { return caller.seen(); }
