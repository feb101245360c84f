// pwkeep: the sysop's maintenance tool for the password file and its index.
//
// It runs while the BBS leaves the two files alone and takes no locks. The
// index is handled by the password module (accounts/pwfile.h) in its tool mode,
// where failures come back as the module's result codes, which pwkeep shows.
// Records are read straight from the password file as raw bytes.
//
// Exit codes: 0 success or declined; 1 usage, configuration, an index that
// cannot be used, or a work file that cannot be created; 2 password file
// missing; 3 record read failures and export files; 4 disk full.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "accounts/pwfile.h"

using args = std::vector<std::string>;

// The commands, one per command word.
void cmd_create(const args& a);
void cmd_check(const args& a);
void cmd_clean(const args& a);
void cmd_crunch(const args& a);
void cmd_export(const args& a);
void cmd_find(const args& a);
void cmd_index(const args& a);
void cmd_list(const args& a);
void cmd_purge(const args& a);
void cmd_add(const args& a);
void cmd_delete(const args& a);
void cmd_dump(const args& a);
void cmd_retire(const args& a);
void cmd_password(const args& a);

// The banner of the interactive commands.
void show_banner();

// A line typed by the operator, without its line end; empty at end of input.
std::string ask(const char* prompt);
bool is_yes(const std::string& answer);
// A line from the terminal with echo off; from a pipe, just the line.
std::string read_hidden(const char* prompt);
// A new password for the account: from the environment variable when it is
// set, else typed without echo (twice on a terminal). An empty password or
// one beginning with "*" ends the program (code 1), nothing changed.
std::string new_password(const std::string& account, const char* variable);

// Show text, flush it and end the program with the exit code.
[[noreturn]] void fail(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "<what>: <system error text>" for errno.
void show_system_error(const std::string& what);
// Both: the system error, then the end of the program with the exit code.
[[noreturn]] void fail_system(int code, const std::string& what);

// The name at the start of a record (a NUL-terminated string, at most
// max_length characters).
std::string record_name(const uint8_t* bytes, size_t max_length = pwkey_size - 1);

// The password file, read as raw records.
class record_file {
 public:
  record_file() = default;
  ~record_file();
  record_file(const record_file&) = delete;
  record_file& operator=(const record_file&) = delete;

  // False (errno set) when it cannot be opened.
  bool open(const std::string& path);
  // N: the number of whole 1024-byte records, the header included. A
  // partial record at the end is not counted (see warn_partial_tail).
  int records() const { return static_cast<int>(size_ / pwrec_size); }
  long long size() const { return size_; }
  // Read up to length bytes of record n; the count read, -1 on an error.
  long read(int n, uint8_t* out, size_t length = pwrec_size) const;
  // Says so when the file ends in the middle of a record.
  void warn_partial_tail() const;

 private:
  int fd_ = -1;
  long long size_ = 0;
};

// The work copy of crunch and purge (the password file's path and ".NEW").
class work_copy {
 public:
  ~work_copy();
  // Create it; shows the system error and ends with code 1 on failure.
  void create(const std::string& path);
  // Append one whole record; a short write shows "pwkeep: Disk full" and
  // ends with code 4 (the partial work copy is removed).
  void append(const uint8_t* bytes);
  // Flush and close; a failure is a full disk as above.
  void finish();

 private:
  FILE* f_ = nullptr;
  std::string path_;
};

// Copy record n of the password file to the work copy. A record that cannot
// be read ends the program (code 3) before anything is replaced.
void copy_record(const record_file& pw, int n, work_copy& out);

// Make the work copy the password file, keeping the old one as ".OLD".
void replace_password_file();

// The record in memory, from its raw bytes.
pwrec decode_record(const uint8_t* bytes);

// A result code of the index routines, in the form pwkeep shows it: a
// lookup that found nothing is -1, "key not found".
int lookup_code(int findpw_result);

// "%s %-10s | %s\n" appended to the events log, as "< pwkeep >".
void log_pwkeep_event(const std::string& text);
