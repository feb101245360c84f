// Files shared between nodes. Every node that updates a shared file (a log,
// the system data file, the password index, a queue) opens it with
// open_shared, takes lock_file around the read-modify-write and drops it with
// unlock_file. The lock covers the first four bytes and is advisory: it works
// because every writer takes it.
//
// Locks are open-file-description locks (F_OFD_SETLK), so that two opens of
// one file inside one process exclude each other too, and closing some other
// descriptor of the file never drops a lock by accident.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct file_closer {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// An open-file-description lock of `type` (F_RDLCK, F_WRLCK or F_UNLCK) on
// `len` bytes from `start` (a len of 0: to the end of the file, however it
// grows): the description, and one try to take it without waiting (false,
// errno set, when another holds it).
struct flock byte_range(short type, off_t start, off_t len);
bool try_lock_range(int fd, short type, off_t start, off_t len);

// fopen of a file that is read as lines or text: none, with errno EISDIR,
// when the path names a directory (which Linux opens for reading, though
// it holds no text).
file_ptr open_file(const std::string& path, const char* mode);

// Sharing is selected by the word "dos" in "multitask"; without it the lock
// hooks do nothing, as on a single-node system.
void set_file_sharing(bool on);
bool file_sharing();

// fopen with the caller's mode; none (and errno set) on failure, without a
// message. Linux knows no sharing violations, so no retries are needed here:
// waiting for another node happens in lock_file.
file_ptr open_shared(const std::string& path, const char* mode);

// Lock the first four bytes: a shared lock on a file opened for reading
// only, else an exclusive one. A node that finds the lock held waits for it
// in the kernel and gets it the moment it is released, on the visible
// schedule of the retries it replaces: a short quiet wait, then up to 20
// waits of a second each announced with "File locked, retrying..", then
// "Temporary system malfunction %d.." and the program ends with the "fail"
// code.
void lock_file(FILE* f);
void unlock_file(FILE* f);

// Open and lock a file that another node may replace by renaming a new
// copy over it (a queue being rewritten): after the lock is taken, the open
// file must still be the one the path names, else it is opened again. The
// caller unlocks (or closes) it. With sharing off it is a plain open.
file_ptr open_shared_locked(const std::string& path, const char* mode);

// Nodes that change one directory at the same moment (posting into one
// forum) take turns in the order they came, for as long as this is held:
// the kernel's own lock on a directory lets a newcomer go first again and
// again, so that under load one node's change can wait many times as long
// as another's. The turn only orders the nodes and never keeps their changes
// apart (that is for the caller, as for the programs that take no turns);
// a turn that does not move for a moment is taken over, so a node that is
// stopped or dies holding it does not hold up the others. Nothing with
// sharing off.
class directory_turn {
 public:
  explicit directory_turn(int dir_fd);
  ~directory_turn();
  directory_turn(const directory_turn&) = delete;
  directory_turn& operator=(const directory_turn&) = delete;

 private:
  void* queue_ = nullptr;
  uint32_t ticket_ = 0;
};

// What this program has spent on shared locks and directory turns since
// it started: the time spent waiting for one, and the time it held at
// least one (from taking the first to letting the last go). Kept so that
// a slow change can be told apart into waiting for other nodes and work
// done while they wait; the benchmarks read it.
struct lock_clock {
  int64_t wait_ns = 0;
  int64_t hold_ns = 0;
};
lock_clock lock_times();

// Holds lock_file for its lifetime.
class held_lock {
 public:
  explicit held_lock(FILE* f) : f_(f) { lock_file(f_); }
  ~held_lock() { unlock_file(f_); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

 private:
  FILE* f_;
};

// Give the processor back while waiting (about 10 ms).
void yield_slice();
// Wait n hundredths of a second, yielding all the while.
void pause_hundredths(int n);

// Reported by unlock_file when the unlock fails; app/wiring.cpp installs
// report_error here so the caller sees it. Defaults to a notice.
using unlock_failure_hook = void (*)();
void set_unlock_failure_hook(unlock_failure_hook hook);

// Replace a whole file: the content is written beside it and renamed into
// place, so that nobody ever reads (or runs) half of it. False with errno
// set when it could not be done; the old file is then untouched.
bool replace_file(const std::string& path, const std::string& content, unsigned mode);
