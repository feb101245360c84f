// Transfers: protocol choice, the checks before a download or an upload,
// running the protocol programs, and the accounting afterwards.
#include "sections/files/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "line/comm_driver.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/text.h"
#include "programs/extern.h"
#include "sections/files/area.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "users/login.h"

namespace {

// Whether the last transfer succeeded (transfer_succeeded).
bool success_flag = false;

// Uses the steady clock, so the waits in discard_leftover_input are not moved by changes to the
// wall clock.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A caller who has not chosen a protocol gets X; send_files refuses X for more than one file.
char protocol() { return call.protocol ? call.protocol : 'X'; }

// Without a current user every right is refused.
bool has_flag(const char* label) { return call.cur_user && pwflag(*call.cur_user, label); }

// The kilobyte counters of the account are 16 bits; they stop at the top
// instead of starting again from 0.
void add_kilobytes(uint16_t& counter, int64_t k) {
  // The sum is taken in 64 bits before clamping; for example 65000 plus 1000 gives 66000, stored
  // as 65535, and a negative sum stores 0.
  int64_t sum = counter + k;
  counter = static_cast<uint16_t>(sum > 65535 ? 65535 : sum < 0 ? 0 : sum);
}

// The directory of a path, entered for the time of one transfer.
class in_directory_of {
 public:
  // A path without "/" stays in the current directory: nothing is saved, ok is true and the
  // destructor does nothing. Otherwise the current directory is held open as a descriptor, so the
  // destructor can return to it even when it has no usable path.
  explicit in_directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      name_ = path;
      return;
    }
    name_ = path.substr(slash + 1);
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    // ok is false when the current directory could not be opened or the chdir failed; the caller
    // must then not run a transfer.
    ok_ = saved_ >= 0 && chdir(dir.c_str()) == 0;
  }
  ~in_directory_of() {
    if (saved_ < 0) return;
    // The destructor cannot fail, so a failed return is only reported.
    if (fchdir(saved_) != 0) report_error("chdir", "--");
    close(saved_);
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  int saved_ = -1;
  bool ok_ = true;
  std::string name_;
};

int run_protocol(const char* file, const std::string& argument) {
  // The program is looked up under the caller's protocol letter in the named extern file.
  int result = foreign(file, std::string(1, protocol()), argument, nullptr, false, true);
  // Runs after every protocol program, whatever its result, so stray protocol bytes are never read
  // as keys at the prompt.
  discard_leftover_input();
  return result;
}

// A transfer that did not succeed leaves a line for the sysop: what was
// asked, where, and what the program said by its exit code.
void log_failure(const char* what, const std::string& names, int result) {
  log_event("Unsuccessful %s %s/%s with %c protocol: result %d", what, logged_directory().c_str(), names.c_str(),
            protocol(), result);
}

}  // namespace

bool transfer_succeeded() { return success_flag; }

void discard_leftover_input() {
  constexpr int quiet_ms = 300, longest_ms = 3000;
  int64_t start = now_ms();
  for (;;) {
    while (tt_ready()) tt_getc();
    while (local_key_ready()) local_key_poll();
    // Draining only after a wait would let bytes that arrive during the wait through; each round
    // drains, clears any pending line, then waits. The loop ends after 300 ms with nothing new, or
    // after 3000 ms in all, even if bytes keep coming.
    terminal.line_pending = -1;
    if (now_ms() - start >= longest_ms) return;
    // A quiet spell (or a line that went away) ends it.
    console_wait(tt_wait_fd(), quiet_ms);
    if (!tt_ready() && !local_key_ready()) return;
  }
}

int64_t transfer_minutes(int64_t bytes) {
  int64_t speed = caller_line.line_speed > 0 ? caller_line.line_speed : 2400;
  // Ten bits per byte on the line: 1,440,000 bytes at 2400 gives 14,400,000 / 2400 = 6000 seconds,
  // which is 100 minutes. The result rounds down.
  return bytes * 10 / speed / 60;
}

void select_protocol() {
  term_printf("Protocol: ");
  int key = read_key();
  int letter = key < 256 ? toupper(key) : 0;
  if (letter < 'A' || letter > 'Z') {
    term_printf("?\n");
    show_menu("protocols");
    return;
  }
  std::string name(1, static_cast<char>(letter));
  // A letter is accepted when either direction has a program for it, so a protocol may exist for
  // sending only, or for receiving only.
  if (!extern_exists("_send", name) && !extern_exists("_receive", name)) {
    term_printf("\n%c is not a valid protocol\n", letter);
    return;
  }
  call.protocol = static_cast<char>(letter);
  term_printf("%c", letter);
  term_printf("\n%c protocol selected\n", letter);
  // Stored in the account record as well, so the choice is also kept there.
  if (call.cur_user) call.cur_user->pw_protocol = static_cast<char>(letter);
}

bool ratio_check() {
  if (!call.cur_user || !has_flag("Enforce file transfer ratios")) return true;
  const pwrec& u = *call.cur_user;
  // Downloads up to the gratis kilobytes are never limited.
  if (u.pw_kb_down <= conf.gratis) return true;
  int ratio = conf.ratios[static_cast<size_t>(call.level_class)];
  if (ratio == 0 || current_area.free || call.sysop_mode) return true;
  // The +1 keeps a caller with no uploads from dividing by zero. For example, 500k down and 99k up
  // gives 500 / 100 = 5, which is refused when the class ratio is 3.
  int actual = u.pw_kb_down / (u.pw_kb_up + 1);
  if (actual <= ratio) return true;
  term_printf("\nSorry, your UL:DL ratio is 1:%d. It should be about 1:%d.\n", actual, ratio);
  return false;
}

void download(const std::string& reply) {
  // A local caller, or a line with no speed set, skips the speed limit.
  if (!caller_line.local_only && caller_line.line_speed != 0 && caller_line.line_speed < conf.dl_slow) {
    term_printf("Must be at least %d baud to download..\n", conf.dl_slow);
    return;
  }
  if (!has_flag("User can download files")) {
    term_printf("You are not permitted to download..\n");
    return;
  }
  if (!call.sysop_mode) {
    if (current_area.deposit) {
      term_printf("Cannot download from this area.\n");
      return;
    }
    // The sysop passes the deposit and level checks of the area.
    if (current_area.download > call.level_class) {
      term_printf("Sorry, need level %d to download in this area..\n", current_area.download);
      return;
    }
  }
  if (!check_filename(reply)) return;
  int64_t bytes = send_files(reply);
  // Nothing is logged or counted unless the protocol program reported success.
  if (!success_flag) return;
  // Kilobytes round up, so 1025 bytes count as 2k.
  int64_t k = (bytes + 1023) / 1024;
  transfer_log('S', reply, static_cast<long>(k));
  add_kilobytes(call.cur_user->pw_kb_down, k);
}

int64_t send_files(const std::string& text) {
  success_flag = false;
  std::vector<std::string> names;
  int64_t bytes = 0;
  // Each word is split into a directory and a mask; the prefix keeps the word's own directory
  // part, so the names handed to the program keep it too.
  for (const auto& typed : split_words(text, " \t")) {
    std::string word = typed;
    for (char& c : word)
      if (c == '\\') c = '/';
    size_t slash = word.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : word.substr(0, slash);
    std::string mask = slash == std::string::npos ? word : word.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    std::vector<listed_entry> entries;
    read_entries(dir, mask, entries);
    bool found = false;
    for (const auto& e : entries) {
      if (e.dir || !passable_name(prefix + e.name)) continue;
      names.push_back(prefix + e.name);
      bytes += e.size;
      found = true;
    }
    // One word that matches nothing ends the whole send before any program runs, and the success
    // flag stays false.
    if (!found) {
      term_printf("File not found, %s\n", typed.c_str());
      return 0;
    }
  }
  if (names.empty()) return 0;
  int n = static_cast<int>(names.size());
  if (conf.maxfiles > 0 && n > conf.maxfiles) {
    term_printf("Sending too many files..!\n");
    return 0;
  }
  if (n > 1) {
    if (protocol() == 'X') {
      term_printf("Sorry, %c is not a batch protocol\n", protocol());
      return 0;
    }
    if (!has_flag("Allow batch (multifile) transfers")) {
      term_printf("Sorry, you don't have batch access..\n");
      return 0;
    }
    term_printf("(%d files) -- ", n);
  }
  // Blocks are 128 bytes and kilobytes are 1024, both rounded up; for example, 1000 bytes shows as
  // 8 blocks and 1k.
  term_printf("%lld blocks, %lldk, with %c protocol\n", static_cast<long long>((bytes + 127) / 128),
              static_cast<long long>((bytes + 1023) / 1024), protocol());
  // There are ten minutes of slack: with 85 minutes left and 100 needed, 95 < 100 refuses, and
  // with 90 left it runs.
  if (!call.sysop_mode && timeleft() + 10 < transfer_minutes(bytes)) {
    term_printf("\nSorry, not enough time remaining.\n");
    return 0;
  }
  std::string argument;
  for (const auto& name : names) argument += (argument.empty() ? "" : " ") + name;
  int result = run_protocol("_send", argument);
  // Only exit code 0 counts as success; any other code is logged with the list of names.
  success_flag = result == 0;
  if (!success_flag) log_failure("download of", argument, result);
  term_printf(success_flag ? "\n" : "\n< UNSUCCESSFUL TRANSFER >\n");
  return success_flag ? bytes : 0;
}

bool send_file(const std::string& path) {
  names_from_program own;
  // The transfer runs inside the file's directory, and the protocol program gets only the last
  // part of the path; the destructor moves back afterwards.
  in_directory_of place(path);
  if (!place.ok()) {
    success_flag = false;
    term_printf("File not found, %s\n", path.c_str());
    return false;
  }
  // Patterns are expanded here just as on the S key, but with no rights, ratio or logging checks.
  send_files(place.name());
  return success_flag;
}

// The reader's D and the mail reader's DO send a letter or an article
// prepared in the caller's home directory: the plain transfer, which
// counts nothing in the account or the transfer log.
void download_file(const std::string& path) { send_file(path); }

bool receive_file(const std::string& path) {
  success_flag = false;
  in_directory_of place(path);
  term_printf("Ready to receive\n");
  if (place.ok()) {
    int result = run_protocol("_receive", place.name());
    // Only a plain file under the name given counts: a program that said
    // yes and left nothing there received nothing.
    struct stat st;
    // lstat with S_ISREG does not accept a symbolic link or a directory that the program left
    // under the name.
    bool there = lstat(place.name().c_str(), &st) == 0 && S_ISREG(st.st_mode);
    success_flag = result == 0 && there;
    if (result != 0)
      log_failure("upload to", place.name(), result);
    else if (!there)
      log_event("Unsuccessful upload to %s/%s: the program left no file", logged_directory().c_str(),
                place.name().c_str());
  } else {
    // Here no program ran, so there is no result to log.
    log_event("Unsuccessful upload to %s: no such directory", path.c_str());
  }
  term_printf(success_flag ? "\n" : "\n< UNSUCCESSFUL TRANSFER >\n");
  return success_flag;
}

upload_place::~upload_place() {
  // moved_ is set before area_enter is tried, so the caller goes back to the area it came from
  // even when entering the uploads area failed.
  if (moved_) before_.go_back();
}

bool upload_place::open(const std::string& name) {
  if (!caller_line.local_only && caller_line.line_speed != 0 && caller_line.line_speed < conf.ul_slow) {
    term_printf("Must be at least %d to upload..\n", conf.ul_slow);
    return false;
  }
  if (!has_flag("User can upload files")) {
    term_printf("You are not permitted to upload..\n");
    return false;
  }
  if (!check_filename(name)) return false;
  // One file under one name: no pattern, no path.
  if (name.find_first_of("*?/\\ ") != std::string::npos) {
    term_printf("Illegal character in filename.\n");
    return false;
  }
  if (!conf.uploads.empty()) {
    moved_ = true;
    if (area_enter(conf.uploads) != 0) {
      term_printf("No access to upload directory.\n");
      return false;
    }
  } else if (current_area.column != 0 || current_area.rom) {
    term_printf("Please upload to a different directory.\n");
    return false;
  }
  // DOS names knew no case: UP.BIN is taken when up.bin is there.
  struct stat st;
  // A name that differs only in case counts as taken.
  if (lstat(name.c_str(), &st) == 0 || lstat(file_in_any_case("./" + name).c_str(), &st) == 0) {
    term_printf("File exists - use another name.\n");
    return false;
  }
  return true;
}

void upload(const std::string& name) {
  upload_place place;
  if (!place.open(name)) return;
  term_input("Description (44 chars): ");
  std::string description = trim_right(input_line.text);
  if (description.size() < 6) {
    // The question alone leaves a caller guessing what is wrong.
    term_printf("\nA description of fewer than 6 characters tells other callers little about the file.");
    if (!ask_yes("\nContinue with upload (y/n)? ")) return;
  }
  // The description is added before the transfer runs, so it is in place even when the transfer
  // fails.
  add_description(name, description);

  int64_t start = now();
  term_printf("\n");
  bool ok = receive_file(name);
  // The minutes the transfer took are given back to the caller, so uploading costs no time; 150
  // seconds gives back 2 minutes, because the division rounds down.
  call.time_left += static_cast<int>((now() - start) / 60);
  if (!ok) return;
  status_line();
  struct stat st;
  // Unlike a download, the kilobytes of an upload round down, so a file under 1024 bytes adds 0k.
  int64_t k = lstat(name.c_str(), &st) == 0 ? st.st_size / 1024 : 0;
  add_kilobytes(call.cur_user->pw_kb_up, k);
  transfer_log('R', name, static_cast<long>(k));
}

std::string transfer_log_text(char direction, const std::string& name, long k) {
  char buf[1024];
  // The name counts as a path when it starts with "/", with "\", or with a drive letter and colon
  // such as "C:".
  bool path = !name.empty() && (name[0] == '/' || name[0] == '\\' ||
                                (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0]))));
  std::string dir = path ? "" : logged_directory();
  // When the directory is shorter than 2 characters ("/" or empty), no slash is added. For
  // example, direction R, speed 2400, protocol Z, 12k, directory /pub and name a.zip give "R 2400
  // Z   12k /pub/a.zip".
  const char* format = path || dir.size() < 2 ? "%s %4d %c %4ldk %s%s" : "%s %4d %c %4ldk %s/%s";
  snprintf(buf, sizeof buf, format, std::string(1, direction).c_str(), static_cast<int>(caller_line.line_speed),
           protocol(), k, dir.c_str(), name.c_str());
  return buf;
}

void transfer_log(char direction, const std::string& name, long k) {
  // The line is built by transfer_log_text, so the log and any other user of that text agree;
  // snprintf cuts it at 1023 characters.
  log_line("transfer", transfer_log_text(direction, name, k));
}
