#include "platform/file_share.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <ctime>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

// Whether the run locks shared files (set once at start-up).
bool sharing = false;
void notice_unlock_failure() { notice("\nunlock: Error %d, huh?\n", dos_error_number(errno)); }
// A hook: the BBS reports failed unlocks to the caller's log (app/wiring.cpp).
unlock_failure_hook on_unlock_failure = notice_unlock_failure;

// The lock of a shared file: its first four bytes.
constexpr off_t lock_length = 4;

bool try_lock(int fd, short type) { return try_lock_range(fd, type, 0, lock_length); }

// A file opened for reading only can take only a read lock.
short lock_type_for(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

// The quiet wait before "File locked, retrying.." is first shown.
constexpr int quiet_wait = 20;

}  // namespace

struct flock byte_range(short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}

bool try_lock_range(int fd, short type, off_t start, off_t len) {
  struct flock fl = byte_range(type, start, len);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void set_file_sharing(bool on) { sharing = on; }
bool file_sharing() { return sharing; }

file_ptr open_file(const std::string& path, const char* mode) {
  file_ptr f(fopen(path.c_str(), mode));
  struct stat st {};
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    f.reset();
    errno = EISDIR;
  }
  return f;
}

file_ptr open_shared(const std::string& path, const char* mode) { return file_ptr(fopen(path.c_str(), mode)); }

namespace {

// Wait in the kernel for the lock, at most `hundredths`: the waiter gets
// it the moment its holder lets go. A timer signal ends the wait; it
// repeats, so that a signal that arrives just before the wait begins only
// delays the end of the wait a little instead of losing it.
bool wait_for_lock(int fd, short type, int hundredths) {
  struct sigaction wake {};
  struct sigaction old_action {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
  int signo = SIGRTMIN + 5;
  if (sigaction(signo, &wake, &old_action) != 0) return false;
  sigset_t unblock, old_mask;
  sigemptyset(&unblock);
  sigaddset(&unblock, signo);
  sigprocmask(SIG_UNBLOCK, &unblock, &old_mask);
  sigevent ev{};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = signo;
  timer_t timer;
  bool armed = timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
  if (armed) {
    itimerspec its{};
    its.it_value.tv_nsec = 20 * 1000 * 1000;
    its.it_interval.tv_nsec = 20 * 1000 * 1000;
    timer_settime(timer, 0, &its, nullptr);
  }
  int64_t until = platform_hundredths() + hundredths;
  bool taken = false;
  struct flock fl = byte_range(type, 0, lock_length);
  while (!taken) {
    if (armed && fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      taken = true;
      break;
    }
    int err = errno;
    if (armed && err != EINTR) break;
    if (!armed) yield_slice();  // no timer to end a wait with: try and sleep as before
    if (try_lock(fd, type)) {
      taken = true;
      break;
    }
    if (platform_hundredths() >= until) break;
  }
  if (armed) timer_delete(timer);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(signo, &old_action, nullptr);
  return taken;
}

}  // namespace

namespace {

// The turn queue. The kernel wakes every waiter when a lock is let go and
// the first to run takes it, so under load some waiters lose again and
// again. Writers therefore take a ticket first and wait for their turn
// before they wait for the lock itself; a writer that holds the lock passes
// the turn on, so that the one waiting for the lock is always the oldest
// and a node coming back for the lock queues behind it.
//
// The queue only orders the writers: the lock is still what excludes them.
// A turn that does not move for a while (its holder died, or waits for a
// lock held by a program that takes no tickets) is skipped, and a writer
// waits for its turn at most as long as the quiet wait. The tickets live in
// one small shared-memory table per user, a slot for each file (or
// directory: directory_turn) chosen by its inode; two files that share a
// slot only share their order.
struct turn_queue {
  std::atomic<uint32_t> next;
  std::atomic<uint32_t> serving;
  char pad[56];
};
static_assert(sizeof(turn_queue) == 64);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
constexpr size_t queue_slots = 1024;
constexpr int64_t turn_stall_us = 20000;
constexpr int64_t turn_stall_next_us = 1000;

turn_queue* queue_table() {
  static turn_queue* table = []() -> turn_queue* {
    std::string name = "/kobble-turns-" + std::to_string(getuid());
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    size_t size = queue_slots * sizeof(turn_queue);
    struct stat st {};
    // A new object reads as zeros: every slot's next equals its serving.
    if (fstat(fd, &st) != 0 ||
        (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      close(fd);
      return nullptr;
    }
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<turn_queue*>(at);
  }();
  return table;
}

turn_queue* queue_for(int fd) {
  turn_queue* table = queue_table();
  struct stat st {};
  if (!table || fstat(fd, &st) != 0) return nullptr;
  uint64_t key = static_cast<uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(st.st_dev);
  return &table[(key >> 20) % queue_slots];
}

int64_t now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Has `ticket`'s turn come (or gone past, when it was skipped)?
bool turn_come(const turn_queue& q, uint32_t ticket) {
  return static_cast<int32_t>(q.serving.load(std::memory_order_acquire) - ticket) >= 0;
}

void wake_waiters(turn_queue& q) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&q.serving), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// A writer whose turn has come may not run for a while when the machine is
// busy: the writer next in line takes the turn over when it has not moved
// for a moment, so that one slow writer does not hold up all the others
// (the lock still excludes). Writers further back look only now and then,
// in case that one is stuck too.
void wait_for_turn(turn_queue& q, uint32_t ticket) {
  int64_t give_up = now_us() + quiet_wait * 10000;
  uint32_t seen = q.serving.load(std::memory_order_acquire);
  int64_t moved = now_us();
  while (!turn_come(q, ticket)) {
    int64_t stall_us = ticket - seen == 1 ? turn_stall_next_us : turn_stall_us;
    int64_t left = std::max<int64_t>(moved + stall_us - now_us(), 1);
    timespec slice{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&q.serving), FUTEX_WAIT, seen, &slice, nullptr, 0);
    uint32_t now = q.serving.load(std::memory_order_acquire);
    int64_t t = now_us();
    if (now != seen) {
      seen = now, moved = t;
    } else if (t - moved >= stall_us) {
      q.serving.compare_exchange_strong(seen, seen + 1);  // a turn nobody takes
      seen = q.serving.load(std::memory_order_acquire), moved = t;
      wake_waiters(q);
    }
    if (t >= give_up) return;
  }
}

void pass_turn(turn_queue& q, uint32_t ticket) {
  uint32_t mine = ticket;
  q.serving.compare_exchange_strong(mine, ticket + 1);
  if (q.next.load(std::memory_order_relaxed) != ticket + 1) wake_waiters(q);  // someone waits
}

// Passes the turn on however lock_file leaves.
struct turn_holder {
  turn_queue* q = nullptr;
  uint32_t ticket = 0;
  ~turn_holder() {
    if (q) pass_turn(*q, ticket);
  }
};

}  // namespace

namespace {

// The lock clock: one process serves one call, and what it held or waited
// for is the process's.
lock_clock spent;
// How many shared locks the process holds now, and since when it held
// the first of them: the lock clock's hold time, kept beside it.
int held_count = 0;
int64_t held_since = 0;  // see held_count

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waiting from `began` is over and a lock (or turn) is held from now.
void taken_after(int64_t began) {
  int64_t now = now_ns();
  spent.wait_ns += now - began;
  if (held_count++ == 0) held_since = now;
}

void let_go() {
  if (held_count > 0 && --held_count == 0) spent.hold_ns += now_ns() - held_since;
}

bool lock_and_count(FILE* f) {
  int64_t began = now_ns();
  int fd = fileno(f);
  short type = lock_type_for(fd);
  turn_holder turn;
  if (type == F_WRLCK) turn.q = queue_for(fd);
  if (turn.q) {
    turn.ticket = turn.q->next.fetch_add(1, std::memory_order_acq_rel);
    if (!turn_come(*turn.q, turn.ticket)) wait_for_turn(*turn.q, turn.ticket);
  }
  bool taken = try_lock(fd, type) || wait_for_lock(fd, type, quiet_wait);
  // What were 20 quick tries: a short quiet wait. Then up to 20 waits of a
  // second, each announced; then the program gives up.
  for (int round = 0; !taken && round < 20; ++round) {
    notice("File locked, retrying..\n");
    taken = wait_for_lock(fd, type, 100);
  }
  taken = taken || try_lock(fd, type);
  int err = errno;
  if (taken) taken_after(began);
  errno = err;  // for the message of a lock never taken
  return taken;
}

}  // namespace

lock_clock lock_times() {
  lock_clock now = spent;
  if (held_count > 0) now.hold_ns += now_ns() - held_since;
  return now;
}

void lock_file(FILE* f) {
  if (!sharing || !f) return;
  fflush(f);
  if (lock_and_count(f)) return;
  int err = errno;
  notice("Temporary system malfunction %d..\n", dos_error_number(err));
  end_program_fail();
}

directory_turn::directory_turn(int dir_fd) {
  if (!sharing || dir_fd < 0) return;
  turn_queue* q = queue_for(dir_fd);
  if (!q) return;
  int64_t began = now_ns();
  ticket_ = q->next.fetch_add(1, std::memory_order_acq_rel);
  if (!turn_come(*q, ticket_)) wait_for_turn(*q, ticket_);
  queue_ = q;
  taken_after(began);
}

directory_turn::~directory_turn() {
  if (!queue_) return;
  pass_turn(*static_cast<turn_queue*>(queue_), ticket_);
  let_go();
}

file_ptr open_shared_locked(const std::string& path, const char* mode) {
  for (;;) {
    file_ptr f = open_shared(path, mode);
    if (!f) return f;
    lock_file(f.get());
    struct stat held {
    }, named{};
    if (!sharing || (fstat(fileno(f.get()), &held) == 0 && stat(path.c_str(), &named) == 0 &&
                     held.st_ino == named.st_ino && held.st_dev == named.st_dev))
      return f;
    unlock_file(f.get());
  }
}

void unlock_file(FILE* f) {
  if (!sharing || !f) return;
  fflush(f);
  bool unlocked = try_lock(fileno(f), F_UNLCK);
  let_go();
  if (!unlocked) on_unlock_failure();
}

void set_unlock_failure_hook(unlock_failure_hook hook) { on_unlock_failure = hook ? hook : notice_unlock_failure; }

void yield_slice() {
  timespec ts{0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

void pause_hundredths(int n) {
  int64_t until = platform_hundredths() + n;
  while (platform_hundredths() < until) yield_slice();
}

bool replace_file(const std::string& path, const std::string& content, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            fchmod(fd, static_cast<mode_t>(mode)) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    errno = err;
  }
  return ok;
}
