// Mailbox storage: the data file of letters between separators, its index
// of 36-byte entries, and the operations on the pair.
//
// The hold. Every operation that changes a mailbox takes a write lock on the
// whole index file and keeps it until both files are closed; a read takes a
// read lock. A purge that deletes both files does so under its lock, and
// whoever was waiting for that lock finds, once it has it, that the path now
// names another file (or none): it opens the path again. So a letter is
// never appended to a file that has just been deleted.
//
// Crash and hang-up safety. A purge prints nothing until both files are
// consistent and closed (the caller's line may drop at any output), and an
// append that fails half-way cuts both files back to where they were.
#include "sections/mail/mailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/file_share.h"

int mail_hold_seconds = 60;
msgsource current_letter;
const bool current_letter_resets = per_call_state(current_letter);

namespace {

constexpr size_t move_chunk = 8192;

off_t file_size(FILE* f) {
  struct stat st {};
  if (!f || fstat(fileno(f), &st) != 0) return -1;
  return st.st_size;
}

// Wait for a whole-file lock of the given type; false when another node
// keeps it longer than mail_hold_seconds.
bool wait_for_hold(int fd, short type) {
  // Quick tries first, then 10 ms slices, for at most the hold time.
  long slices = static_cast<long>(mail_hold_seconds) * 100;
  for (long tries = 0;; ++tries) {
    if (try_lock_range(fd, type, 0, 0)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (tries >= slices + 20) {
      errno = EAGAIN;
      return false;
    }
    if (tries >= 20) yield_slice();
  }
}

// The descriptor still names the file at path (nobody deleted or replaced
// it while we waited).
bool still_there(int fd, const std::string& path) {
  struct stat a {};
  struct stat b {};
  if (fstat(fd, &a) != 0 || stat(path.c_str(), &b) != 0) return false;
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Open the index with flags and hold it; -1 (errno set) on failure.
int open_held_index(const std::string& path, int flags, short type) {
  for (;;) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (!wait_for_hold(fd, type)) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    if (still_there(fd, path)) return fd;
    close(fd);
    if (!(flags & O_CREAT) && access(path.c_str(), F_OK) != 0) {
      errno = ENOENT;
      return -1;
    }
  }
}

file_ptr adopt(int fd, const char* mode) {
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return file_ptr(f);
}

bool read_entry_at(int fd, long k, mail_entry& e) {
  unsigned char buf[mail_entry_size];
  ssize_t got = pread(fd, buf, sizeof buf, static_cast<off_t>(k - 1) * mail_entry_size);
  if (got != static_cast<ssize_t>(sizeof buf)) {
    if (got >= 0) errno = EIO;  // a short read: the entry is not there
    return false;
  }
  e = decode_entry(buf);
  return true;
}

bool write_entry_at(int fd, long k, const mail_entry& e) {
  unsigned char buf[mail_entry_size];
  encode_entry(e, buf);
  return pwrite(fd, buf, sizeof buf, static_cast<off_t>(k - 1) * mail_entry_size) == static_cast<ssize_t>(sizeof buf);
}

bool write_all_at(int fd, const void* p, size_t n, off_t at) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t w = pwrite(fd, c, n, at);
    if (w <= 0) return false;
    c += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// Move length bytes inside the data file from src down to dst (dst < src,
// or equal), in chunks, front to back, which never overwrites bytes not yet
// read.
bool move_down(int fd, off_t src, off_t dst, size_t length, const std::string& path) {
  std::vector<char> buf(move_chunk);
  while (length > 0) {
    size_t want = length < move_chunk ? length : move_chunk;
    ssize_t got = pread(fd, buf.data(), want, src);
    if (got != static_cast<ssize_t>(want)) {
      report_error(length < move_chunk ? "copy.fr2" : "copy.fr1", path.c_str());
      return false;
    }
    if (!write_all_at(fd, buf.data(), want, dst)) {
      report_disk_full("copy", path.c_str());
      return false;
    }
    src += static_cast<off_t>(want);
    dst += static_cast<off_t>(want);
    length -= want;
  }
  return true;
}

bool marked_at(const mbox& m, long k) { return k >= 1 && k <= m.mark_limit && m.marks[static_cast<size_t>(k)]; }

void clear_marks(mbox& m) {
  m.marks.assign(static_cast<size_t>(m.mark_limit) + 1, false);
  m.marked = 0;
}

// Every entry of the held mailbox points inside the data file, after the
// letter before it (the purge moves letters down in that order); a purge
// that trusted a damaged index would move the wrong bytes.
bool entries_sound(mbox& m, long n, off_t data_size) {
  int fd = fileno(m.index_file.get());
  off_t end_before = 0;
  for (long k = 1; k <= n; ++k) {
    mail_entry e;
    if (!read_entry_at(fd, k, e)) return false;
    if (e.offset < end_before || e.length < 0 || static_cast<off_t>(e.offset) + e.length > data_size) return false;
    end_before = static_cast<off_t>(e.offset) + e.length;
  }
  return true;
}

// The purge proper, under the write hold. Answers the numbers gone (in the
// order they are shown), or false when it could not be done.
bool purge_held(mbox& m, long n, std::vector<long>& gone) {
  int ifd = fileno(m.index_file.get());
  int dfd = fileno(m.data_file.get());
  const std::string& dpath = m.data_path;

  // Trailing marked letters are cut off first.
  std::vector<long> cut;
  long count = n;
  while (count > 0 && marked_at(m, count)) cut.insert(cut.begin(), count--);
  if (!cut.empty()) {
    mail_entry first_cut;
    if (!read_entry_at(ifd, count + 1, first_cut)) {
      report_error("mail.read", m.index_path.c_str());
      return false;
    }
    if (ftruncate(ifd, static_cast<off_t>(count) * mail_entry_size) != 0 || ftruncate(dfd, first_cut.offset) != 0) {
      report_error("mail.trunc", dpath.c_str());
      return false;
    }
  }

  bool any = false;
  for (long j = 1; j <= count; ++j) any = any || marked_at(m, j);
  if (any) {
    long i = 1;
    off_t dest = -1;
    for (long j = 1; j <= count; ++j) {
      mail_entry e;
      if (!read_entry_at(ifd, j, e)) {
        report_error("mail.read", m.index_path.c_str());
        return false;
      }
      if (marked_at(m, j)) {
        gone.push_back(j);
        if (i == j) dest = e.offset;
        continue;
      }
      if (i == j) {
        ++i;
        continue;
      }
      // A letter of length 0 has no bytes to move; only its entry moves.
      if (e.length > 0 && !move_down(dfd, e.offset, dest, static_cast<size_t>(e.length), dpath)) return false;
      e.offset = static_cast<int32_t>(dest);
      if (!write_entry_at(ifd, i, e)) {
        report_disk_full("mail.df1", m.index_path.c_str());
        return false;
      }
      if (!write_all_at(dfd, mail_separator, sizeof mail_separator, dest + e.length)) {
        report_disk_full("mail.df2", dpath.c_str());
        return false;
      }
      dest += e.length + static_cast<off_t>(sizeof mail_separator);
      ++i;
    }
    if (ftruncate(dfd, dest) != 0 || ftruncate(ifd, static_cast<off_t>(i - 1) * mail_entry_size) != 0) {
      report_error("mail.trunc", dpath.c_str());
      return false;
    }
  }
  gone.insert(gone.end(), cut.begin(), cut.end());
  return true;
}

}  // namespace

std::string mailbox_base(const std::string& owner, const std::string& folder) {
  return conf.user + "/" + owner.substr(0, 8) + "/" + folder.substr(0, 8);
}

long mbox_open(mbox& m, const std::string& owner, const std::string& folder_or_path) {
  m = mbox{};
  std::string base;
  if (owner.empty()) {
    base = folder_or_path;
  } else {
    m.owner = owner;
    m.folder = folder_or_path;
    base = mailbox_base(owner, folder_or_path);
  }
  m.index_path = base + ".i";
  m.data_path = base + ".f";
  mbox_count(m);
  m.mark_limit = m.count + 50;
  clear_marks(m);
  return m.count;
}

long mbox_count(mbox& m) {
  struct stat st {};
  m.count = stat(m.index_path.c_str(), &st) == 0 ? static_cast<long>(st.st_size / mail_entry_size) : 0;
  return m.count;
}

void mbox_info(mbox& m) {
  struct stat st {};
  if (stat(m.data_path.c_str(), &st) == 0) {
    m.bytes = static_cast<long>(st.st_size);
    m.modified = st.st_mtime;
  } else {
    m.bytes = 0;
    m.modified = 0;
  }
}

bool share_mail(mbox& m) {
  mbox_release(m);
  int fd = open_held_index(m.index_path, O_RDONLY, F_RDLCK);
  if (fd < 0) {
    report_error("share.mail", m.index_path.c_str());
    return false;
  }
  m.index_file = adopt(fd, "rb");
  m.data_file = file_ptr(fopen(m.data_path.c_str(), "rb"));
  if (!m.index_file || !m.data_file) {
    report_error("share.mail", m.data_path.c_str());
    mbox_release(m);
    return false;
  }
  return true;
}

bool solo_mail(mbox& m) {
  mbox_release(m);
  int fd = open_held_index(m.index_path, O_RDWR | O_CREAT, F_WRLCK);
  if (fd < 0) {
    report_error("solo.mail", m.index_path.c_str());
    return false;
  }
  m.index_file = adopt(fd, "r+b");
  int dfd = open(m.data_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (dfd >= 0) m.data_file = adopt(dfd, "r+b");
  if (!m.index_file || !m.data_file) {
    report_error("solo.mail", m.data_path.c_str());
    mbox_release(m);
    return false;
  }
  return true;
}

void mbox_release(mbox& m) {
  // The data file closes first: the hold on the index covers it.
  m.data_file.reset();
  m.index_file.reset();
}

bool get_entry(mbox& m, long k, mail_entry& e) {
  if (!m.index_file || k < 1) {
    errno = EINVAL;
    report_error("mail.seek", m.index_path.c_str());
    return false;
  }
  if (!read_entry_at(fileno(m.index_file.get()), k, e)) {
    report_error("mail.read", m.index_path.c_str());
    return false;
  }
  return true;
}

int append_letter(mbox& m, const std::function<bool(FILE* data)>& writer) {
  if (!m.owner.empty()) {
    std::error_code ignored;  // a directory that cannot be made fails the open below
    std::filesystem::create_directories(conf.user + "/" + m.owner.substr(0, 8), ignored);
  }
  if (!solo_mail(m)) return -1;
  FILE* d = m.data_file.get();
  int ifd = fileno(m.index_file.get());
  off_t old_data = file_size(d);
  off_t old_index = file_size(m.index_file.get());
  // A torn entry at the end of the index (a crash while it was written)
  // is dropped: the new entry goes where whole entries end.
  long n = static_cast<long>(old_index / static_cast<off_t>(mail_entry_size));
  auto undo = [&](const char* label, const std::string& path) {
    report_disk_full(label, path.c_str());
    fflush(d);
    if (ftruncate(fileno(d), old_data) != 0 || ftruncate(ifd, old_index) != 0) report_error("post.mail", path.c_str());
    mbox_release(m);
    return -1;
  };
  if (old_data < 0 || fseek(d, 0, SEEK_END) != 0) {
    report_error("post.mail.1", m.data_path.c_str());
    mbox_release(m);
    return -1;
  }
  if (old_data == 0 && fwrite(mail_separator, 1, 4, d) != 4) return undo("post.mail.1", m.data_path);
  if (fflush(d) != 0) return undo("post.mail.1", m.data_path);
  off_t offset = file_size(d);
  if (!writer(d) || fflush(d) != 0 || fseek(d, 0, SEEK_END) != 0) return undo("post.mail.2", m.data_path);
  off_t end = file_size(d);
  if (end < offset || end + 4 > INT32_MAX) {
    errno = EFBIG;
    return undo("post.mail.2", m.data_path);
  }
  if (fwrite(mail_separator, 1, 4, d) != 4 || fflush(d) != 0) return undo("post.mail.2", m.data_path);
  mail_entry e{static_cast<int32_t>(offset), static_cast<int32_t>(end - offset)};
  if (!write_entry_at(ifd, n + 1, e) || ftruncate(ifd, static_cast<off_t>(n + 1) * mail_entry_size) != 0)
    return undo("post.mail.3", m.index_path);
  mbox_release(m);
  return 0;
}

// The message writers append by path; the hold on the index covers the
// data file they open.
int post_mail(mbox& m, const msgsource& s) {
  std::string data = m.data_path;
  return append_letter(m, [&](FILE* d) {
    fflush(d);
    return append_body(data, s, "ab") == 0;
  });
}

int post_mail(mbox& m, const draft& letter) {
  std::string data = m.data_path;
  return append_letter(m, [&](FILE* d) {
    fflush(d);
    return write_message(letter, data, kind_append) == 0;
  });
}

void mark_letters(mbox& m, int action, long first, long last) {
  if (last > m.mark_limit) last = m.mark_limit;
  for (long k = first < 1 ? 1 : first; k <= last; ++k) {
    bool bit = m.marks[static_cast<size_t>(k)];
    bool want = action == 0 ? false : action == 1 ? true : !bit;
    if (want == bit) continue;
    m.marks[static_cast<size_t>(k)] = want;
    m.marked += want ? 1 : -1;
  }
}

bool is_marked(const mbox& m, long k) { return marked_at(m, k); }

std::string mbox_close(mbox& m) {
  if (m.marked == 0) {
    mbox_release(m);
    return "";
  }
  if (!solo_mail(m)) return "";
  // Count again under the hold: letters delivered since the reader counted
  // lie beyond its count, unmarked, and are kept like any other.
  long n = static_cast<long>(file_size(m.index_file.get()) / static_cast<off_t>(mail_entry_size));
  off_t data_size = file_size(m.data_file.get());
  if (n < m.count || !entries_sound(m, n, data_size)) {
    // Fewer letters than the reader counted: another call purged this
    // mailbox, and the marks no longer name the letters they were set on.
    mbox_release(m);
    clear_marks(m);
    return "\nThe mailbox was changed by another call or is damaged; nothing purged.\n";
  }
  long purging = 0;
  for (long k = 1; k <= n; ++k) purging += marked_at(m, k) ? 1 : 0;
  if (purging == 0) {
    mbox_release(m);
    return "";
  }
  if (purging == n) {
    unlink(m.data_path.c_str());
    unlink(m.index_path.c_str());
    mbox_release(m);
    clear_marks(m);
    char buf[64];
    snprintf(buf, sizeof buf, "\n%ld message%s purged..\n", purging, purging > 1 ? "s" : "");
    return buf;
  }
  std::vector<long> gone;
  bool done = purge_held(m, n, gone);
  mbox_release(m);
  clear_marks(m);
  m.count = n - static_cast<long>(gone.size());
  if (!done) return "";
  std::string shown;
  char buf[32];
  for (long j : gone) {
    snprintf(buf, sizeof buf, "[%ld gone] ", j);
    shown += buf;
  }
  shown += "\n";
  return shown;
}
