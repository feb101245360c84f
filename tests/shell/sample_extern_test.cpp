// The sample system's extern files and schedule: every entry parses, every
// program it names without a path is in the sample's bin directory, and
// the hooks and protocols the board runs are all there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "programs/extern.h"
#include "sections/events.h"

namespace {

// The source tree: KOBBLE_SOURCE, or where this file was compiled from.
std::string sample() {
  if (const char* source = getenv("KOBBLE_SOURCE")) return std::string(source) + "/sample";
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/shell/")) + "/sample";
}

std::set<std::string> entry_names(const std::string& file) {
  std::vector<extern_entry> entries;
  EXPECT_TRUE(read_extern_file(sample() + "/extern/" + file, entries)) << file;
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.name);
  return names;
}

TEST(SampleSystem, ExternProgramsAreInBin) {
  DIR* d = opendir((sample() + "/extern").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* f = readdir(d)) {
    if (f->d_name[0] == '.') continue;
    ++files;
    std::vector<extern_entry> entries;
    ASSERT_TRUE(read_extern_file(sample() + "/extern/" + f->d_name, entries));
    for (const auto& e : entries) {
      SCOPED_TRACE(std::string(f->d_name) + " " + e.name);
      if (e.shell != 0 || e.command.empty() || e.command[0] == '%') continue;
      std::string program = e.command.substr(0, e.command.find(' '));
      // Paths name installed programs; execute.bat is written for each run.
      if (program.find('/') != std::string::npos || program == "execute.bat") continue;
      EXPECT_EQ(access((sample() + "/bin/" + program).c_str(), X_OK), 0) << program;
    }
  }
  closedir(d);
  EXPECT_GT(files, 4);
}

TEST(SampleSystem, HooksAndProtocols) {
  std::set<std::string> hooks = entry_names("_system");
  for (const char* hook :
       {"newuser", "command", "execute", "shell", "news", "mail", "packls", "fax", "chrome", "poll"})
    EXPECT_TRUE(hooks.count(hook)) << hook;
  for (const char* file : {"_send", "_receive"}) EXPECT_EQ(entry_names(file), (std::set<std::string>{"X", "Y", "Z"}));
  EXPECT_FALSE(entry_names("_editors").empty());
}

TEST(SampleSystem, ScheduleLinesParse) {
  std::ifstream in(sample() + "/system/schedule");
  ASSERT_TRUE(in);
  std::string text;
  int lines = 0;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    schedule_line line;
    EXPECT_TRUE(parse_schedule_line(text, line)) << text;
    ++lines;
  }
  EXPECT_GT(lines, 0);
}

}  // namespace
