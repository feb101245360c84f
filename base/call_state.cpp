// The call's state and the system data file. See base/call_state.h.
#include "base/call_state.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "base/pwrec.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"

// The caller and this call. One process serves one call, so the call's
// state is process-wide; a new call (after "login") assigns a fresh one.
call_state call;
// What the command line and start-up chose for the whole run.
run_state this_run;
// How the caller is connected (local, speed): set when the call starts.
line_flags caller_line;
// The system data file (call counts, last caller), read and saved per call.
system_data_t system_data;

std::string line_name() {
  if (caller_line.local_only) return "con";
  return "com" + std::to_string(conf.device);
}

std::string home_dir(const std::string& login_name) { return conf.user + "/" + login_name.substr(0, 8); }

std::string caller_login() { return call.cur_user ? pw_text(call.cur_user->pw_name) : std::string(); }

std::string caller_home() { return call.cur_user ? home_dir(caller_login()) : std::string(); }

void mark_queued() { conf.exit = conf.queued; }

namespace {

std::string read_data_line(FILE* f) {
  char buf[86];
  if (!fgets(buf, sizeof buf, f)) return "";
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A number of the data file: 32-bit signed as the file has always held
// them. Digits beyond that range are damage, reported instead of
// counted on from.
bool data_number(const std::string& line, long& value) {
  errno = 0;
  long long v = strtoll(line.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<long>(v);
  return true;
}

// The number after n, wrapping as a 32-bit counter does.
long next_number(long n) { return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u); }

std::vector<std::function<void()>>& call_resets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

}  // namespace

std::string last_caller_text(const pwrec& rec) { return pw_text(rec.pw_name) + " (" + pw_text(rec.pw_identity) + ")"; }

bool on_new_call(std::function<void()> reset) {
  call_resets().push_back(std::move(reset));
  return true;
}

void reset_for_new_call() {
  call = call_state{};
  for (const auto& reset : call_resets()) reset();
}

void read_system_data() {
  file_ptr f = open_file(conf.paths.data, "r");
  if (!f) {
    notice("kobble -- error reading %s file\n", conf.paths.data.c_str());
    end_program(conf.fail);
  }
  held_lock shared(f.get());  // read-only: a shared lock, never half of an update
  if (!data_number(read_data_line(f.get()), system_data.caller_number) ||
      !data_number(read_data_line(f.get()), system_data.message_counter)) {
    notice("kobble -- error reading %s file\n", conf.paths.data.c_str());
    end_program(conf.fail);
  }
  system_data.last_caller = read_data_line(f.get()).substr(0, 60);
}

void update_data_file(int flags) {
  if (!all_printable(system_data.last_caller)) return;
  file_ptr f = open_shared(conf.paths.data, "r+");
  if (!f) return;
  held_lock lock(f.get());
  long a = 0, b = 0;
  if (!data_number(read_data_line(f.get()), a) || !data_number(read_data_line(f.get()), b)) return;
  std::string last = read_data_line(f.get());
  if (flags & take_caller_number) system_data.caller_number = a, a = next_number(a);
  if (flags & take_message_number) system_data.message_counter = b, b = next_number(b);
  if ((flags & record_last_caller) && call.cur_user) last = last_caller_text(*call.cur_user);
  struct stat st {};
  bool sized = fstat(fileno(f.get()), &st) == 0;
  rewind(f.get());
  fprintf(f.get(), "%ld\n%ld\n%s\n", a, b, last.c_str());
  // Cut what a longer text left behind, or its tail would read as a
  // fourth line (a file that kept its length or grew has nothing to cut).
  fflush(f.get());
  long end = ftell(f.get());
  if (!sized || st.st_size > end) {
    int cut = ftruncate(fileno(f.get()), end);
    (void)cut;  // a file that cannot be cut still reads right up to its third line
  }
}
