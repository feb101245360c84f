// Scheduled events: a cron-style schedule in the system directory, a stamp
// file whose time is the last look at it, and the batch file the loop
// script runs when the program ends with the "cron" exit code.
//
// The program never runs an event itself. When events are due it writes
// their commands, in schedule order, into the batch file in the "bin"
// directory and the caller ends the program with the "cron" code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct schedule_line {
  // minute, hour, day of the month, month (0 January .. 11), weekday (0 Sunday)
  int field[5] = {};
  bool any[5] = {};  // "*": the current value
  std::string command;
};

// Full paths of the schedule, its stamp and the batch file of this node:
// "schedule.<channel>" or "schedule.<device>" (stamp and "cron<..>.bat"
// alike), or the plain "schedule", "stamp" and "cron.bat" when the node has
// no schedule of its own.
struct schedule_files {
  std::string schedule, stamp, batch;
};
schedule_files choose_schedule_files();

// One schedule line; false for a comment, an empty line, or a line that is
// not five fields and a command.
bool parse_schedule_line(const std::string& text, schedule_line& line);

// Start-up: choose the names and read the schedule once. Malformed lines
// are noted in the events log and left out.
void prepare_schedule();
// The schedule read by prepare_schedule (tests may fill it themselves).
extern std::vector<schedule_line> schedule;
extern bool schedule_present;
extern schedule_files schedule_paths;

// The moment (system time) a line's event falls on today, taking the
// fields that are "*" from the local calendar of `now`.
int64_t event_time(const schedule_line& line, int64_t now);

// Look at the schedule (at most once a minute): write the due events into
// the batch file and advance the stamp. True when events are due and the
// program must end with the "cron" exit code.
bool check_events();
