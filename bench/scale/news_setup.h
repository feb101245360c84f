// What the scale benchmarks of posting share: a system directory in /tmp
// with a caller who may post, and LOCAL forums under it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/headers.h"
#include "platform/notice.h"
#include "sections/news/forum.h"
#include "sections/news/post.h"

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The value below which the given share of the samples lie.
inline double percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(share * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// Take up the system directory at root as a call does: the settings, a
// caller who may post, and the forums of root/system/forums.
inline void attach_news_system(const std::string& root) {
  conf = settings{};
  conf.kobble = root;
  conf.user = root + "/users";
  conf.pathwidth = 0;
  conf.news = "%A (%W)";
  conf.node = "bench";
  conf.buflines = 256;
  conf.posts = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  conf.cookie_ok = 10;
  conf.paths.system = conf.paths.admin = root + "/system";
  conf.paths.data = root + "/system/data";
  set_notice_sink([](const std::string&) {});
  call = call_state{};
  call.cur_user = std::make_unique<pwrec>();
  strcpy(call.cur_user->pw_name, "bench");
  call.cur_user->pw_access = 5;
  setpwflag(*call.cur_user, "Post on local forums", true);
  load_header_flags();
  forum_table.clear();
  forum_table.emplace_back();
  read_forum_file(root + "/system/forums", forum_table[0]);
}

// A system directory with the forums of `config` (lines after the FORUM
// line that puts every forum under root/news); the root.
inline std::string make_news_system(const std::string& config) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kobble-bench-scale-XXXXXX";
  std::string root = mkdtemp(tmpl.data());
  for (const char* d : {"system", "users", "news"}) std::filesystem::create_directories(root + "/" + d);
  std::ofstream(root + "/system/data") << "1\n1\n\n";
  std::ofstream(root + "/system/forums") << "FORUM /dir=" << root << "/news\n" << config;
  attach_news_system(root);
  return root;
}

// Save one posting of ten lines into the forum; false when it failed.
inline bool save_post(const std::string& forum, const std::string& subject) {
  draft posting;
  set_header(posting.headers, h_subject, subject);
  posting.lines.assign(10, "a line of the posting's text");
  return store_in_forum(forum, posting) == 1;
}

}  // namespace bench
