/*
 * Builds a throwaway board in a fresh temporary directory for each test: the static file, the
 * data, index and password files with the one account, and then the global settings derived from
 * them. The constructor also points the shell and child-line seams at fakes that record into the
 * globals declared in the header, and opens a capture file for what the caller sees. read, write,
 * exists and script work on paths under root, and shown drains the capture file. The destructor
 * resets the global call state and child hooks and deletes the directory.
 */
#include "shell_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts/pwfile.h"
#include "app/call.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "programs/seams.h"
#include "sections/files/files.h"

// Filled by the fakes below; the constructor empties all three.
std::deque<std::string> answers;
std::vector<std::string> dispatched;
std::vector<std::string> hangups;

namespace {

// Hands out queued answers in order; once none are left, each call returns an empty line.
std::string fake_answer() {
  if (answers.empty()) return "";
  std::string a = answers.front();
  answers.pop_front();
  return a;
}

void fake_dispatch(const std::string& line) { dispatched.push_back(line); }

// Copied from conf.bin by the constructor. Each hang-up records the names in that directory, "."
// and ".." included, each followed by a blank, or an empty entry if the directory cannot be
// opened.
std::string bin_dir;
void fake_hang_up() {
  std::string seen;
  if (DIR* d = opendir(bin_dir.c_str())) {
    while (dirent* e = readdir(d)) seen += std::string(e->d_name) + " ";
    closedir(d);
  }
  hangups.push_back(seen);
}

}  // namespace

shell_system::shell_system(const std::string& extra_static) {
  // Times are formatted in UTC whatever the host's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  char tmpl[] = "/tmp/kobble-shell-XXXXXX";
  root = mkdtemp(tmpl);
  for (const char* d : {"admin", "system", "text", "menus", "extern", "bin", "users"}) mkdir(path(d).c_str(), 0755);
  write("system/data", "100\n7\nsomeone (Some One)\n");
  write("admin/index", std::string(162, '\0'));
  // extra_static comes after the fixed settings, so a test can add lines of its own.
  write("static", "kobble: " + root + "\nuser: " + root + "/users\nforums: local\nnode: testbox\n" + extra_static);

  // The password file is a header followed by fred as record 1, each pwrec_size bytes long; log_in
  // loads that record.
  uint8_t header[pwrec_size], record[pwrec_size];
  encode_pw_header(header, false);
  pwrec fred;
  snprintf(fred.pw_name, sizeof fred.pw_name, "fred");
  snprintf(fred.pw_identity, sizeof fred.pw_identity, "Fred Flint");
  fred.pw_recno = 1;
  encode_pwrec(fred, record);
  write("admin/password", std::string(reinterpret_cast<char*>(header), pwrec_size) +
                              std::string(reinterpret_cast<char*>(record), pwrec_size));
  // The static file is read before settings are derived, and bin_dir is copied from conf.bin only
  // after that.
  read_static_file(path("static"));
  derive_settings();
  compute_clock_offset();

  reset_for_new_call();
  caller_line = line_flags{};
  answers.clear();
  dispatched.clear();
  hangups.clear();
  set_argument_text("");
  bin_dir = conf.bin;
  shell_seam.read_answer = fake_answer;
  shell_seam.dispatch = fake_dispatch;
  shell_seam.check_filename = check_filename;  // as app/wiring.cpp connects it
  child_hooks = child_line_hooks{};
  child_hooks.hang_up = fake_hang_up;
  capture_file = fopen(path("capture").c_str(), "w+");
}

// Clears the call state and child hooks, so nothing is left referring to the fakes or to files in
// the deleted directory.
shell_system::~shell_system() {
  if (capture_file) fclose(capture_file);
  capture_file = nullptr;
  reset_for_new_call();
  child_hooks = child_line_hooks{};
  std::filesystem::remove_all(root);
}

std::string shell_system::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void shell_system::write(const std::string& relative, const std::string& content, int mode) const {
  std::string p = path(relative);
  {
    // The inner scope closes the stream, so chmod acts on the finished file.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  chmod(p.c_str(), mode);
}

bool shell_system::exists(const std::string& relative) const { return access(path(relative).c_str(), F_OK) == 0; }

void shell_system::script(const std::string& name, const std::string& body) const {
  write("bin/" + name, "#!/bin/sh\n" + body + "\n", 0755);
}

// The copy's access, privilege and group are overwritten; snprintf cuts the group to the field's
// size.
void shell_system::log_in(int access, int privilege, const char* group) {
  call.cur_user = loadpw(1);
  call.cur_user->pw_access = static_cast<int8_t>(access);
  call.cur_user->pw_privilege = static_cast<uint8_t>(privilege);
  snprintf(call.cur_user->pw_group, sizeof call.cur_user->pw_group, "%s", group);
  call.login_time = now();
}

// Reopening with w+ truncates the file, so the next call returns only what was written after this
// one.
std::string shell_system::shown() {
  fflush(capture_file);
  std::string all = read("capture");
  std::string text;
  for (char c : all)
    if (c != '\r') text += c;
  // Start afresh for the next look.
  fclose(capture_file);
  capture_file = fopen(path("capture").c_str(), "w+");
  return text;
}
