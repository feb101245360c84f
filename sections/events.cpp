// The schedule, the stamp and the batch file (see events.h).
//
// An event is due when its time today lies after the stamp and not after
// now: only the stamp and the present matter, so an event whose time passed
// during a long call fires at the next look, and fires once.
#include "sections/events.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/log.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/file_share.h"
#include "platform/whole_file.h"

// The event schedule, read at start-up and checked while the line waits.
std::vector<schedule_line> schedule;
bool schedule_present = false;  // the schedule file was there
// Where the schedule and its state live (tests point them elsewhere).
schedule_files schedule_paths;

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

bool parse_field(const std::string& word, int& value, bool& any) {
  if (word == "*") {
    any = true;
    return true;
  }
  if (word.empty() || word.size() > 6) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  any = false;
  value = atoi(word.c_str());
  return true;
}

// The stamp's time in whole minutes of system time; 0 when it is missing.
int64_t stamp_time(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  int64_t t = static_cast<int64_t>(st.st_mtime) + clock_offset();
  return t - t % 60;
}

// The due commands into the batch file, written aside and renamed into
// place so that the loop script never runs half a file.
bool write_batch(const std::string& path, const std::vector<const schedule_line*>& due) {
  std::string text;
  for (const auto* line : due) text += line->command + "\n";
  return replace_file(path, text, 0644);
}

// Delete the stamp and make it again, empty, with the time of now.
bool renew_stamp(const std::string& path) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(platform_time());
  times[0].tv_nsec = times[1].tv_nsec = 0;
  bool ok = futimens(fd, times) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  errno = err;
  return ok;
}

}  // namespace

schedule_files choose_schedule_files() {
  char suffix[16];
  schedule_files f;
  std::string sys = conf.paths.system + "/";
  if (!conf.channel.empty()) {
    std::string c = conf.channel.substr(0, 3);
    f = {sys + "schedule." + c, sys + "stamp." + c, conf.bin + "/cron" + c + ".bat"};
  } else {
    snprintf(suffix, sizeof suffix, "%d", conf.device);
    f = {sys + "schedule." + suffix, sys + "stamp." + suffix, conf.bin + "/cron" + suffix + ".bat"};
  }
  if (access(f.schedule.c_str(), F_OK) != 0) f = {sys + "schedule", sys + "stamp", conf.bin + "/cron.bat"};
  return f;
}

bool parse_schedule_line(const std::string& text, schedule_line& line) {
  if (text.empty() || text[0] == '#') return false;
  // minute, hour, day of the month, month from 0, weekday from 0: a value
  // outside its range names no time (an hour of 999999 would overflow the
  // date arithmetic), and the line is left out like any malformed one.
  static constexpr int lowest[5] = {0, 0, 1, 0, 0}, highest[5] = {59, 23, 31, 11, 6};
  size_t i = 0;
  for (int k = 0; k < 5; ++k) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (!parse_field(text.substr(start, i - start), line.field[k], line.any[k])) return false;
    if (!line.any[k] && (line.field[k] < lowest[k] || line.field[k] > highest[k])) return false;
  }
  while (i < text.size() && is_separator(text[i])) ++i;
  line.command = text.substr(i);
  return !line.command.empty();
}

void prepare_schedule() {
  schedule.clear();
  schedule_paths = choose_schedule_files();
  std::string whole;
  schedule_present = read_whole_file(schedule_paths.schedule, whole);
  std::string text;
  size_t at = 0;
  for (int number = 1; at < whole.size(); ++number) {
    size_t end = whole.find('\n', at);
    if (end == std::string::npos) end = whole.size();
    text.assign(whole, at, end - at);
    at = end + 1;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    schedule_line line;
    if (parse_schedule_line(text, line))
      schedule.push_back(line);
    else
      log_event("cron: line %d of %s is not five fields in range and a command", number,
                schedule_paths.schedule.c_str());
  }
}

int64_t event_time(const schedule_line& line, int64_t now_time) {
  time_t platform = static_cast<time_t>(now_time - clock_offset());
  struct tm lt {};
  localtime_r(&platform, &lt);
  int today[5] = {lt.tm_min, lt.tm_hour, lt.tm_mday, lt.tm_mon, lt.tm_wday};
  int v[5];
  for (int k = 0; k < 5; ++k) v[k] = line.any[k] ? today[k] : line.field[k];
  // Today's summer time rule stays, so that the time compares with now.
  struct tm when = lt;
  when.tm_min = v[0];
  when.tm_hour = v[1];
  when.tm_mday = v[2];
  when.tm_mon = v[3];
  when.tm_sec = 0;
  return local_to_system(when);
}

bool check_events() {
  if (!schedule_present) return false;
  // Nodes that share a schedule share its stamp: the look at the stamp and
  // its renewal happen under the schedule file's lock, so that one node
  // takes the due events and the others find the stamp already renewed.
  // A schedule this node may not write is looked at without the lock.
  file_ptr held = open_shared_locked(schedule_paths.schedule, "r+");
  int64_t last = stamp_time(schedule_paths.stamp);
  int64_t t = now();
  if (t - last < 60) return false;

  time_t platform = static_cast<time_t>(t - clock_offset());
  struct tm lt {};
  localtime_r(&platform, &lt);
  std::vector<const schedule_line*> due;
  for (const auto& line : schedule) {
    if (!line.any[4] && line.field[4] != lt.tm_wday) continue;
    int64_t when = event_time(line, t);
    if (last < when && when <= t) due.push_back(&line);
  }

  if (!due.empty()) {
    if (!write_batch(schedule_paths.batch, due)) {
      report_error("cron", schedule_paths.batch.c_str());
      return false;
    }
    for (const auto* line : due) log_line("cron", line->command);
  }
  if (!renew_stamp(schedule_paths.stamp)) {
    report_error("cron", schedule_paths.stamp.c_str());
    return false;
  }
  return !due.empty();
}
