/*
 * Writes timestamped lines to shared log files under the admin directory and, optionally, a
 * "logger" file. It also opens the console capture file and builds error and disk-full reports.
 * For time, it keeps the system clock as host time plus an offset that compute_clock_offset
 * derives once from the zone settings. now() adds that offset, and the formatting functions
 * subtract it again before calling localtime_r, so compute_clock_offset must run first or the
 * offset stays 0. The callers log gets one fixed-width line per call.
 */
#include "base/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "base/call_state.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/text.h"

// Both stay null when not opened; close_capture_and_logger resets them to null.
FILE* capture_file = nullptr;
FILE* logger_file = nullptr;  // see base/log.h

namespace {

// System time minus the host's, computed once at start-up from the zone.
int64_t offset = 0;

// Open the first "echo" word that applies to the console. A ":" counts as a
// line separator only from the third character on, so a drive letter is
// never taken for one.
void open_capture() {
  for (const auto& word : conf.echo) {
    // For "com1:cap.txt" the colon sits at index 4, so the word applies only when line_name() is
    // "com1". For "c:cap.txt" no colon is found from index 2, so the whole word is the file name
    // and it applies to any line.
    size_t colon = word.size() > 2 ? word.find(':', 2) : std::string::npos;
    std::string file = word;
    if (colon != std::string::npos) {
      if (strcasecmp(word.substr(0, colon).c_str(), line_name().c_str()) != 0) continue;
      file = word.substr(colon + 1);
    }
    // The loop returns after the first word that applies, even if fopen fails and capture_file
    // stays null.
    capture_file = fopen(file.c_str(), "a");
    return;
  }
}

}  // namespace

void open_capture_and_logger() {
  open_capture();
  if (!conf.logger.empty()) logger_file = fopen(conf.logger.c_str(), "a");
}

void close_capture_and_logger() {
  if (capture_file) fclose(capture_file);
  if (logger_file) fclose(logger_file);
  capture_file = logger_file = nullptr;
}

bool all_printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

void log_line(const char* log_name, const std::string& text) {
  std::string who;
  if (call.cur_user) {
    who = pw_text(call.cur_user->pw_name);
  } else {
    char buf[32];
    // Before login, the line name takes the caller's place, for example "< con >".
    snprintf(buf, sizeof buf, "< %.12s >", line_name().c_str());
    who = buf;
  }
  char line[160];
  // The line is the form-0 time, the caller padded or cut to 10 characters, and at most 99
  // characters of text; the 160-byte buffer holds the longest result.
  snprintf(line, sizeof line, "%s %-10.10s | %.99s", format_time(0, -1).c_str(), who.c_str(), text.c_str());
  std::string out = std::string(line) + "\n";

  if (file_ptr f = open_shared(conf.paths.admin + "/" + log_name, "a+")) {
    // The lock is held while appending, so concurrent calls do not interleave their lines.
    held_lock lock(f.get());
    fputs(out.c_str(), f.get());
  }
  if (logger_file) {
    fputs(out.c_str(), logger_file);
    fflush(logger_file);
  }
}

void log_line_v(const char* log_name, const char* fmt, va_list ap) { log_line(log_name, string_vprintf(fmt, ap)); }

void log_event(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  log_line_v("events", fmt, ap);
  va_end(ap);
}

std::string error_report_text(const char* operation, int dos_number, const char* text, const char* detail) {
  char buf[512];
  const char* d = detail ? detail : "--";
  // "op: text, detail" when a number of at least 1 comes with a text; otherwise, for example,
  // "unlock: Error 0, huh?". A null detail prints as "--".
  if (dos_number >= 1 && text)
    snprintf(buf, sizeof buf, "%s: %s, %s", operation, text, d);
  else
    snprintf(buf, sizeof buf, "%s: Error %d, %s", operation, dos_number, d);
  return buf;
}

void report_error(const char* operation, const char* detail) {
  int number = 0;
  const char* text = error_text_for_errno(errno, &number);
  std::string report = error_report_text(operation, number, text, detail);
  notice("\n%s\n", report.c_str());
  log_line("errors", report);
}

void report_disk_full(const char* operation, const char* detail) {
  char buf[512];
  if (detail)
    snprintf(buf, sizeof buf, "%s: Disk Full, %s", operation, detail);
  else
    snprintf(buf, sizeof buf, "%s: Disk Full", operation);
  notice("\n%s\n", buf);
  log_line("errors", buf);
}

// Counts from a March-based year so the leap day falls at the end. For 1970-01-01: y=1969, era=4,
// yoe=369, doy=306, doe=135080, days=584388+135080-719468=0.
int64_t calendar_seconds(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 to the date, by the civil-calendar rule.
  // In 64 bits throughout: a field from a file may be any int.
  int64_t y = static_cast<int64_t>(year) - (month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (static_cast<int64_t>(month) + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

int64_t local_to_system(const struct tm& local) {
  // When tm_isdst is unknown (negative), a mktime probe on a copy decides; a failed mktime counts
  // as winter.
  bool summer = local.tm_isdst > 0;
  if (local.tm_isdst < 0) {
    struct tm probe = local;
    summer = mktime(&probe) != static_cast<time_t>(-1) && probe.tm_isdst > 0;
  }
  // Reads the fields as if they were UTC, then adds zone_hours, and takes off one hour in summer.
  // With zone_hours 5, a winter 12:00 becomes 17:00 of the same day.
  int64_t t = calendar_seconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
  t += static_cast<int64_t>(conf.zone_hours) * 3600;
  return summer ? t - 3600 : t;
}

void compute_clock_offset() {
  int64_t t = platform_time();
  time_t tt = static_cast<time_t>(t);
  struct tm lt {};
  localtime_r(&tt, &lt);
  offset = local_to_system(lt) - t;
}

int64_t clock_offset() { return offset; }
int64_t now() { return platform_time() + offset; }

std::string format_time(int form, int64_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (t == -1) t = now();
  char header[64];
  // Zero stands for "no time" and gets a fixed placeholder; shown_time prints "never" instead.
  if (t == 0) {
    snprintf(header, sizeof header, "???, 00 ??? 00 00:00:00 GMT");
  } else {
    time_t tt = static_cast<time_t>(t - offset);
    struct tm lt {};
    localtime_r(&tt, &lt);
    const std::string& zone = lt.tm_isdst > 0 ? conf.summer_zone : conf.zone_name;
    snprintf(header, sizeof header, "%s, %2d %s %02d %2d:%02d:%02d %.5s", days[lt.tm_wday], lt.tm_mday,
             months[lt.tm_mon], (lt.tm_year + 1900) % 100, lt.tm_hour, lt.tm_min, lt.tm_sec,
             zone.empty() ? "GMT" : zone.c_str());
    // In the layout "Www, DD Mmm YY HH:MM:SS ZONE", the day starts at index 5 and the hour at
    // index 15. %2d pads them with a space, which becomes "0" so the substrings below are
    // fixed-width.
    if (header[5] == ' ') header[5] = '0';
    if (header[15] == ' ') header[15] = '0';
  }
  std::string h = header;
  // The date is "DD Mmm YY" with its spaces turned into "-".
  std::string date = h.substr(5, 9);
  for (char& c : date)
    if (c == ' ') c = '-';
  std::string hhmm = h.substr(15, 5);
  switch (form) {
    case 0: return date + " " + hhmm;
    case 1: return hhmm;
    case 2: return date;
    default: return h;
  }
}

std::string shown_time(int form, int64_t t) { return t == 0 ? "never" : format_time(form, t); }

std::string header_date(int64_t t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (t == -1) t = now();
  time_t tt = static_cast<time_t>(t - offset);
  struct tm lt {};
  localtime_r(&tt, &lt);
  // tm_gmtoff in minutes; -300 prints "-0500". Unlike format_time, a t of 0 is not treated as
  // special here.
  long zone = lt.tm_gmtoff / 60;
  char sign = zone < 0 ? '-' : '+';
  if (zone < 0) zone = -zone;
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[lt.tm_wday], lt.tm_mday,
           months[lt.tm_mon], lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec, sign, zone / 60, zone % 60);
  return buf;
}

std::string to_12_hour(const std::string& hhmm) {
  // Only active under the 12-hour clock setting and for at least five characters. "13:05" becomes
  // " 1:05p" and "00:30" becomes "12:30a".
  if (conf.clock != 12 || hhmm.size() < 5) return hhmm;
  int hours = atoi(hhmm.substr(0, 2).c_str());
  int minutes = atoi(hhmm.substr(3, 2).c_str());
  char hour_text[4];
  snprintf(hour_text, sizeof hour_text, "%2d", hours % 12 == 0 ? 12 : hours % 12);
  char buf[16];
  snprintf(buf, sizeof buf, "%s:%02d%c", hour_text, minutes, hours < 12 ? 'a' : 'p');
  return buf;
}

// The connect field shows up to six characters: the speed text of 10000
// bits/s and more ("38.4kb") is six long and must not lose its last letter.
std::string callers_line(const callers_entry& e) {
  char buf[256];
  snprintf(buf, sizeof buf, "%05ld %5.6s %-8.8s %-26.26s %6s  %6s   %3.3s %3d  %-.4s", e.caller_number,
           e.connect_text.c_str(), e.login_name.c_str(), e.level_text.c_str(), e.login_time.c_str(),
           e.logout_time.c_str(), e.weekday.c_str(), e.cmd_count, e.reason.c_str());
  std::string line = buf;
  // Any non-printable character in any field empties the whole line, and write_callers_line then
  // writes nothing.
  return all_printable(line) ? line : std::string();
}

void write_callers_line(const callers_entry& e) {
  std::string line = callers_line(e);
  if (line.empty()) return;
  file_ptr f = open_shared(conf.paths.callers, "a+");
  if (!f) return;
  held_lock lock(f.get());
  fprintf(f.get(), "%s\n", line.c_str());
}
