// Logs, error reports and the formatting of times.
//
// Every node appends to the same plain-text logs in the admin directory; a
// line is written with one write while the file's lock is held, so lines
// from different nodes never mix.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// The capture file ("echo") receives everything the call shows; the logger
// file a copy of every common log line. Both stay open for the run.
extern FILE* capture_file;
extern FILE* logger_file;
void open_capture_and_logger();
void close_capture_and_logger();

void log_line(const char* log_name, const std::string& text);
void log_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// log_line with the text formatted from fmt and the arguments in ap.
void log_line_v(const char* log_name, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// Report a failed file operation (errno at the moment of the call) to the
// caller and to the errors log.
void report_error(const char* operation, const char* detail);
void report_disk_full(const char* operation, const char* detail);
// The report text itself, for an explicit error number (DOS numbering).
std::string error_report_text(const char* operation, int dos_number, const char* text, const char* detail);

// The clock: system time is the platform's time plus the offset computed at
// start-up; displays subtract it again.
void compute_clock_offset();
int64_t clock_offset();
int64_t now();

// Forms: 0 "16-Dec-92 09:30", 1 "09:30", 2 "16-Dec-92",
// 3 "Wed, 16 Dec 92 09:30:26 GMT". Time -1 is now, 0 is no time.
std::string format_time(int form, int64_t t);
// format_time for a caller to read: a time of 0 (a first call, a date never
// set) is "never" rather than "00-???-00".
std::string shown_time(int form, int64_t t);
// The Date header of a new article or letter: "Wed, 16 Dec 1992 09:30:26
// +0000", with the four-digit year and the numeric zone of RFC 5322. Both
// this form and the older two-digit one of format_time 3 are read.
std::string header_date(int64_t t);
// "09:05" becomes " 9:05a" when the "clock" setting is 12.
std::string to_12_hour(const std::string& hhmm);
// Seconds since 1970 of a calendar date and time taken as GMT.
int64_t calendar_seconds(int year, int month, int day, int hour, int minute, int second);
// A local calendar date and time as system time, the one conversion of every
// date the program reads (the clock offset's rule): taken as GMT, plus the
// "timezone" hours, less an hour when summer time is in force. tm_isdst
// says whether it is; below 0, the platform's rule for that date decides.
int64_t local_to_system(const struct tm& local);

// Every character of the text is in the printable range 32..126. The
// callers log and the last caller of the data file take no other.
bool all_printable(const std::string& text);

// The callers log line of a finished call; empty when it would hold a
// character outside 32..126 (such a line is not written).
struct callers_entry {
  long caller_number;
  std::string connect_text, login_name, level_text, login_time, logout_time, weekday;
  int cmd_count;
  std::string reason;
};
std::string callers_line(const callers_entry& e);
void write_callers_line(const callers_entry& e);
