// spoolv: list the jobs waiting in the UUCP spool for each neighbouring
// system, and remove one job on request.
//
//   spoolv [-t] [-u<user>] [-s<system> | -d<job>] [system ...]
//
// The spool belongs to the UUCP transport; this program only reads it,
// except for deleting the files of the one job named with -d. With -u it acts
// for that user: other users' jobs are listed without their details, and
// removing one is refused.
//
// Exit codes: 0 done (also when -d found no job), 1 configuration failure or
// a removal that -u forbids, 2 interrupted with Ctrl-C.

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file_share.h"
#include "platform/program_exit.h"
#include "platform/text.h"
#include "tools/common/config.h"
#include "tools/common/tool_main.h"
#include "tools/spoolv/spool_dir.h"

namespace {

const config_item config_items[] = {
    {"bin", item_kind::text, false, &tool_conf.bin},
    {"node", item_kind::text, true, &tool_conf.node},
    {"smarthost", item_kind::text, false, &tool_conf.smarthost},
    {"spool", item_kind::text, true, &tool_conf.spool},
    {"timezone", item_kind::text, false, &tool_conf.timezone},
    {"uucpname", item_kind::text, true, &tool_conf.uucpname},
    {"kobble", item_kind::text, true, &tool_conf.kobble},
};

constexpr int max_systems = 100;

struct options {
  std::string remove_id;    // -d
  std::string only_system;  // -s
  std::string user;         // -u
  bool totals = false;      // -t
  std::vector<std::string> systems;
};

bool same_name(const std::string& a, const std::string& b) { return same_nocase(a, b); }

// Opens a spool file for reading. A pipe or device left in the spool must
// not hold the listing up, so the open never waits.
file_ptr open_for_reading(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return file_ptr(f);
}

// One line of a text file without its line end; false at the end of file.
bool read_line(FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && line.empty()) return false;
  line.resize(strcspn(line.c_str(), "\r\n"));
  return true;
}

// The neighbouring systems: the first word of each line of the "systems"
// list, sorted, each name once whatever its case.
std::vector<std::string> known_systems() {
  std::vector<std::string> names;
  for (const std::string& line : load("systems", max_systems, false)) {
    if (line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t') continue;
    names.push_back(line.substr(0, line.find_first_of(" \t")));
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  names.erase(std::unique(names.begin(), names.end(), same_name), names.end());
  return names;
}

// The spool subdirectory of a system, or empty when it has none.
std::string system_dir(const std::string& system) {
  std::string entry = find_entry(tool_conf.spool, system_dir_name(system));
  if (entry.empty()) return {};
  std::string dir = tool_conf.spool + "/" + entry;
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : std::string();
}

// A job id is a number, optionally after one letter: "0012", "X0012".
struct job_number {
  char letter = 0;
  long number = 0;
};

job_number parse_job_id(const std::string& id) {
  job_number job;
  const char* p = id.c_str();
  if (isalpha(static_cast<unsigned char>(*p))) job.letter = *p++;
  job.number = atol(p);
  return job;
}

// The file name of a job's file with the given extension ("XQT", or "*").
std::string job_file_name(const job_number& job, const char* ext) {
  char name[64];
  if (job.letter)
    snprintf(name, sizeof name, "%c%04ld.%s", job.letter, job.number, ext);
  else
    snprintf(name, sizeof name, "%04ld.%s", job.number, ext);
  return name;
}

// What a job's execution file says: the command run at the other end ("C")
// and the user the job belongs to ("U").
struct execution_file {
  bool read = false;
  std::string command, user;
};

execution_file read_execution_file(const std::string& dir, const job_number& job) {
  execution_file x;
  std::string entry = find_entry(dir, job_file_name(job, "XQT"));
  if (entry.empty()) return x;
  file_ptr f = open_for_reading(dir + "/" + entry);
  if (!f) return x;
  x.read = true;
  std::string line;
  while (read_line(f.get(), line)) {
    if (line.empty()) continue;
    std::string rest = line.substr(1);
    rest.erase(0, rest.find_first_not_of(" \t"));
    if (line[0] == 'C' && x.command.empty()) x.command = rest;
    if (line[0] == 'U' && x.user.empty()) x.user = rest.substr(0, rest.find_first_of(" \t"));
  }
  return x;
}

std::string file_date(time_t t) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm lt {};
  localtime_r(&t, &lt);
  char buf[32];
  snprintf(buf, sizeof buf, "%02d %-3s %02d:%02d", lt.tm_mday,
           lt.tm_mon >= 0 && lt.tm_mon < 12 ? months[lt.tm_mon] : "???", lt.tm_hour, lt.tm_min);
  return buf;
}

// One line of the listing for the command file name in dir; returns the
// size of the job's data, 0 when it has none or cannot be read.
long list_job(const std::string& dir, const std::string& name, const options& opt) {
  file_ptr f = open_for_reading(dir + "/" + name);
  if (!f) {
    printf("???? CAN'T OPEN CALL FILE, %s\n", name.c_str());
    return 0;
  }
  std::string first, second;
  read_line(f.get(), first);
  bool has_second = read_line(f.get(), second);

  std::string id = name.substr(0, name.rfind('.'));
  job_number job = parse_job_id(id);
  execution_file x = read_execution_file(dir, job);
  std::string owner = x.user.empty() ? "uucp" : x.user;
  std::string description = x.command;
  long size = 0;

  std::vector<std::string> words = split_words(first);
  if (!words.empty()) {
    const std::string& kind = words[0];
    std::string data = words.size() > 1 ? words[1] : "";
    std::string destination = words.size() > 2 ? words[2] : "";
    if (kind[0] == 'S') {
      std::string entry = find_entry(dir, data);
      struct stat st;
      if (entry.empty() || stat((dir + "/" + entry).c_str(), &st) != 0)
        printf("%4s CAN'T LOCATE DATA FILE, %s\n", id.c_str(), data.c_str());
      else
        size = static_cast<long>(st.st_size);
    }
    // A named destination, rather than a spool file for the execution
    // file, means the command file itself says whose job it is.
    if (destination.size() < 2 || destination[1] != '.' || !has_second) {
      owner = words.size() > 3 ? words[3] : "";
      if (description.empty()) description = kind + " " + data;
    }
  } else if (job.number == 0) {
    id = "POLL";
    description = "forced poll";
  } else {
    description = "empty CMD file";
  }

  if (!opt.user.empty() && !same_name(owner, opt.user)) {
    owner = "--";
    description = "( not owner )";
  }

  struct stat st;
  std::string date = fstat(fileno(f.get()), &st) == 0 ? file_date(st.st_mtime) : file_date(0);
  printf("%-5s   %-8.8s %9s %8ld   %s\n", id.c_str(), owner.c_str(), date.c_str(), size, description.c_str());
  return size;
}

void list_system(const std::string& system, const options& opt) {
  std::string dir = system_dir(system);
  if (dir.empty()) return;

  std::vector<std::string> jobs;
  for (const std::string& name : file_names(dir))
    if (has_extension(name, "CMD")) jobs.push_back(name);
  if (jobs.empty()) return;

  int count = static_cast<int>(jobs.size());
  printf("\n%s: %d %s queued\n", to_lower(system).c_str(), count, count == 1 ? "job" : "jobs");
  printf("--------------------------------");
  printf("--------------------------------\n");
  long total = 0;
  for (const std::string& name : jobs) total += list_job(dir, name, opt);
  if (opt.totals) printf("\n%38ld   Total %d files\n", total, count);
}

// A job id names one job only when it is a number of digits, optionally
// after one letter; anything else could match files of other jobs.
bool valid_job_id(const std::string& id) {
  size_t start = !id.empty() && isalpha(static_cast<unsigned char>(id[0])) ? 1 : 0;
  if (id.size() == start || id.size() - start > 9) return false;
  return std::all_of(id.begin() + start, id.end(), [](char c) { return isdigit(static_cast<unsigned char>(c)); });
}

void remove_job(std::string id, const options& opt) {
  for (char& c : id)
    if (c == '*' || c == '?' || c == '.') c = '_';

  int removed = 0;
  if (valid_job_id(id)) {
    job_number job = parse_job_id(id);
    std::string stem = job_file_name(job, "");
    stem.pop_back();  // the "." before the extension

    for (const std::string& system : known_systems()) {
      std::string dir = system_dir(system);
      if (dir.empty()) continue;
      std::vector<std::string> files;
      for (const std::string& name : file_names(dir))
        if (has_stem(name, stem)) files.push_back(name);
      if (files.empty()) continue;

      if (!opt.user.empty()) {
        execution_file x = read_execution_file(dir, job);
        if (!x.read || !same_name(x.user, opt.user)) {
          printf("spoolv: Not owner of job, %s\n", id.c_str());
          end_program(1);
        }
      }
      for (const std::string& name : files) {
        std::string path = dir + "/" + name;
        if (unlink(path.c_str()) != 0) printf("spoolv: %s: %s\n", path.c_str(), strerror(errno));
      }
      ++removed;
      printf("Job %s (%s) deleted\n", id.c_str(), system.c_str());
    }
  }
  if (removed == 0) {
    fflush(stdout);
    fprintf(stderr, "spoolv: No such job, %s\n", id.c_str());
  }
}

options parse_options(int argc, char** argv) {
  options opt;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* value = argv[i] + 2;
    switch (argv[i][1]) {
      case 'd':
        if (*value) opt.remove_id = value;
        break;
      case 's':
        if (*value) opt.only_system = value;
        break;
      case 'u':
        if (*value) opt.user = value;
        break;
      case 't': opt.totals = true; break;
      default: fprintf(stderr, "spoolv: unknown option %s ignored\n", argv[i]); break;
    }
  }
  for (; i < argc; ++i) opt.systems.emplace_back(argv[i]);
  return opt;
}

extern "C" void interrupted(int) { _exit(2); }

int run(int argc, char** argv) {
  read_tool_config(config_items);

  struct stat st;
  if (stat(tool_conf.spool.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    printf("spoolv: CAN'T FIND SPOOL DIRECTORY %s\n", tool_conf.spool.c_str());
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = interrupted;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  options opt = parse_options(argc, argv);
  if (!opt.remove_id.empty()) {
    remove_job(opt.remove_id, opt);
  } else if (!opt.only_system.empty()) {
    list_system(opt.only_system, opt);
  } else {
    std::vector<std::string> systems = opt.systems.empty() ? known_systems() : opt.systems;
    for (const std::string& system : systems) list_system(system, opt);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_tool(argc, argv, run); }
