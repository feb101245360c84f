// The password file: one 1024-byte record per account, record 0 the header.
//
// Records are encoded and decoded field by field at the offsets of the
// file format, little-endian; the in-memory pwrec is never written as it
// lies in memory. The file is opened and closed around every operation and
// read and written with whole-record transfers, so another node's writes
// are seen at once and a record is never half-written by one call.
#include "accounts/pwfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>

#include "accounts/pw_internal.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "platform/dos_error.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"

namespace {

// pwkeep's mode: no locks, no log lines (set_pw_tool_mode).
bool tool_mode = false;
// set_pw_sync: whether notes and journals are synced before writes.
bool sync_on = true;

// The handle initpw leaves open, and N of the last initpw.
file_ptr pwfile;
int record_count = 0;  // see pwfile above

void put16(uint8_t* p, int off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, int off, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p, int off) { return static_cast<uint16_t>(p[off] | (p[off + 1] << 8)); }
uint32_t get32(const uint8_t* p, int off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[off + i];
  return v;
}

// The text fields of the record: name, offset on disk, place in pwrec, width.
struct text_field {
  const char* name;
  int offset;
  size_t member;
  int width;
};
#define PW_TEXT(field, off) \
  { #field, off, offsetof(pwrec, field), static_cast < int>(sizeof(pwrec::field)) }
constexpr text_field text_fields[] = {
    PW_TEXT(pw_name, 0),          PW_TEXT(pw_password, 12),        PW_TEXT(pw_identity, 24),
    PW_TEXT(pw_realname, 48),     PW_TEXT(pw_phone, 72),           PW_TEXT(pw_shell, 94),
    PW_TEXT(pw_editor, 134),      PW_TEXT(pw_console_editor, 144), PW_TEXT(pw_comment, 154),
    PW_TEXT(pw_fake_level, 220),  PW_TEXT(pw_terminal, 228),       PW_TEXT(pw_spare_text1, 238),
    PW_TEXT(pw_spare_text2, 248), PW_TEXT(pw_account, 258),        PW_TEXT(pw_group, 268),
};
#undef PW_TEXT
static_assert(sizeof(pwrec::pw_group) == 12 && sizeof(pwrec::pw_comment) == 66);
static_assert(sizeof(pwrec::pw_reserved) == pwrec_size - pwrec_defined);

char* field_in(pwrec& rec, const text_field& f) { return reinterpret_cast<char*>(&rec) + f.member; }
const char* field_in(const pwrec& rec, const text_field& f) { return reinterpret_cast<const char*>(&rec) + f.member; }

pwrec_ptr new_record() {
  try {
    return std::make_unique<pwrec>();
  } catch (const std::bad_alloc&) {
    notice("kobble -- Out of memory..!\n");
    pw_fatal();
  }
}

// Set while this program places or deletes an account: it holds the
// password file's lock, and its own note is not one to settle.
bool placing = false;

// Open the password file for one operation; fatal (or none in tool mode)
// when it is missing, with "<op>: NO PASSWORD FILE %s". A placement that a
// killed program left half done is settled before anything is written.
file_ptr open_password(const char* op, const char* mode) {
  if (strcmp(mode, "rb") != 0 && !placing) placepw_recover();
  file_ptr f(fopen(conf.paths.password.c_str(), mode));
  if (!f && !tool_mode) {
    pw_event("%s: NO PASSWORD FILE %s", op, conf.paths.password.c_str());
    pw_fatal();
  }
  return f;
}

int records_in(FILE* f) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return 0;
  off_t n = st.st_size / pwrec_size;
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared internals

void set_pw_tool_mode(bool on) { tool_mode = on; }
bool pw_tool_mode() { return tool_mode; }

void pw_event(const char* fmt, ...) {
  if (tool_mode) return;
  va_list ap;
  va_start(ap, fmt);
  log_line_v("events", fmt, ap);
  va_end(ap);
}

void pw_error(const char* fmt, ...) {
  if (tool_mode) return;
  va_list ap;
  va_start(ap, fmt);
  log_line_v("errors", fmt, ap);
  va_end(ap);
}

void pw_fatal() { end_program(conf.fail); }

void set_pw_sync(bool on) { sync_on = on; }

bool pw_sync(int fd) { return !sync_on || fdatasync(fd) == 0; }

void pw_sync_directory_of(const std::string& path) {
  if (!sync_on) return;
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void no_pw_stop(const char*) {}
// A test seam: a test points it at its own stop (see accounts/pwfile.h).
void (*pw_stop_seam)(const char* where) = no_pw_stop;

int pw_errno() { return errno ? dos_error_number(errno) : 0; }

// ---------------------------------------------------------------------------
// Encoding

void encode_pwrec(const pwrec& rec, uint8_t out[pwrec_size]) {
  memset(out, 0, pwrec_size);
  for (const auto& f : text_fields) memcpy(out + f.offset, field_in(rec, f), f.width);
  out[280] = static_cast<uint8_t>(rec.pw_access);
  out[281] = rec.pw_privilege;
  out[282] = rec.pw_age;
  memcpy(out + 283, rec.pw_spare_bytes, 3);
  out[286] = rec.pw_page_length;
  out[287] = rec.pw_columns;
  out[288] = static_cast<uint8_t>(rec.pw_protocol);
  out[289] = rec.pw_calls_today;
  put16(out, 290, rec.pw_calls);
  put16(out, 292, rec.pw_posts);
  put16(out, 294, rec.pw_last_mail);
  put16(out, 296, rec.pw_minutes_today);
  put16(out, 298, rec.pw_kb_up);
  put16(out, 300, rec.pw_kb_down);
  put16(out, 302, static_cast<uint16_t>(rec.pw_spare_num1));
  put16(out, 304, static_cast<uint16_t>(rec.pw_spare_num2));
  put16(out, 306, rec.pw_vote_index);
  put16(out, 308, static_cast<uint16_t>(rec.pw_spare_num3));
  put16(out, 310, static_cast<uint16_t>(rec.pw_spare_num4));
  put16(out, 312, static_cast<uint16_t>(rec.pw_recno));
  put32(out, 314, rec.pw_spare_date1);
  put32(out, 318, static_cast<uint32_t>(rec.pw_last_msg));
  put32(out, 322, rec.pw_first_login);
  put32(out, 326, rec.pw_last_login);
  put32(out, 330, rec.pw_last_newscan);
  put32(out, 334, rec.pw_spare_date2);
  put32(out, 338, rec.pw_spare_date3);
  for (int i = 0; i < 8; ++i) put32(out, 342 + 4 * i, rec.pw_flags[i]);
  memcpy(out + pwrec_defined, rec.pw_reserved.data(), rec.pw_reserved.size());
}

bool decode_pwrec(const uint8_t in[pwrec_size], pwrec& rec, const char** bad_field) {
  bool whole = true;
  for (const auto& f : text_fields) {
    char* dst = field_in(rec, f);
    memcpy(dst, in + f.offset, f.width);
    if (!memchr(dst, 0, f.width)) {
      dst[f.width - 1] = 0;
      if (whole && bad_field) *bad_field = f.name;
      whole = false;
    }
  }
  rec.pw_access = static_cast<int8_t>(in[280]);
  rec.pw_privilege = in[281];
  rec.pw_age = in[282];
  memcpy(rec.pw_spare_bytes, in + 283, 3);
  rec.pw_page_length = in[286];
  rec.pw_columns = in[287];
  rec.pw_protocol = static_cast<char>(in[288]);
  rec.pw_calls_today = in[289];
  rec.pw_calls = get16(in, 290);
  rec.pw_posts = get16(in, 292);
  rec.pw_last_mail = get16(in, 294);
  rec.pw_minutes_today = get16(in, 296);
  rec.pw_kb_up = get16(in, 298);
  rec.pw_kb_down = get16(in, 300);
  rec.pw_spare_num1 = static_cast<int16_t>(get16(in, 302));
  rec.pw_spare_num2 = static_cast<int16_t>(get16(in, 304));
  rec.pw_vote_index = get16(in, 306);
  rec.pw_spare_num3 = static_cast<int16_t>(get16(in, 308));
  rec.pw_spare_num4 = static_cast<int16_t>(get16(in, 310));
  rec.pw_recno = static_cast<int16_t>(get16(in, 312));
  rec.pw_spare_date1 = get32(in, 314);
  rec.pw_last_msg = static_cast<int32_t>(get32(in, 318));
  rec.pw_first_login = get32(in, 322);
  rec.pw_last_login = get32(in, 326);
  rec.pw_last_newscan = get32(in, 330);
  rec.pw_spare_date2 = get32(in, 334);
  rec.pw_spare_date3 = get32(in, 338);
  for (int i = 0; i < 8; ++i) rec.pw_flags[i] = get32(in, 342 + 4 * i);
  memcpy(rec.pw_reserved.data(), in + pwrec_defined, rec.pw_reserved.size());
  return whole;
}

void encode_pw_header(uint8_t out[pwrec_size], bool crlf) {
  memset(out, 0, pwrec_size);
  memcpy(out, pw_header_text, pw_header_length);
  int at = pw_header_length;
  if (crlf) out[at++] = '\r';
  out[at++] = '\n';
  out[at] = 0x1A;
}

bool write_pw_header(FILE* f, bool crlf) {
  uint8_t buf[pwrec_size];
  encode_pw_header(buf, crlf);
  return fwrite(buf, 1, sizeof buf, f) == sizeof buf;
}

bool is_pw_header(const uint8_t* bytes, size_t length) {
  return length >= static_cast<size_t>(pw_header_length) && memcmp(bytes, pw_header_text, pw_header_length) == 0;
}

// ---------------------------------------------------------------------------
// Record operations

int initpw(const char* mode) {
  pwfile.reset();
  pwfile = open_password("initpw", mode);
  if (!pwfile) return -1;
  record_count = records_in(pwfile.get());
  return record_count;
}

void closepwfile() { pwfile.reset(); }

int pw_highest_record() { return record_count - 1; }

pwrec_ptr loadpw(int recno) {
  if (recno < 0) return nullptr;
  int n = initpw("rb");
  if (recno >= n) {
    closepwfile();
    return nullptr;
  }
  uint8_t buf[pwrec_size];
  errno = 0;
  ssize_t got = pread(fileno(pwfile.get()), buf, sizeof buf, static_cast<off_t>(recno) * pwrec_size);
  closepwfile();
  if (got != pwrec_size) {
    pw_event("loadpw: err %d with num=%d", pw_errno(), recno);
    return nullptr;
  }
  pwrec_ptr rec = new_record();
  const char* bad = nullptr;
  if (!decode_pwrec(buf, *rec, &bad)) pw_event("loadpw: field %s not terminated, num=%d", bad, recno);
  rec->pw_recno = recno;
  return rec;
}

pwrec_ptr getpw(const std::string& name) {
  if (name.empty()) return nullptr;
  std::string key = name;
  int recno = findpw(key);
  if (recno <= 0) return nullptr;
  return loadpw(recno);
}

bool savepw(pwrec& rec) {
  int recno = rec.pw_recno;
  if (recno == 0) {
    std::string name = pw_text(rec.pw_name);
    recno = findpw(name);
    if (recno <= 0) {
      pw_event("savepw: DON'T KNOW WHERE TO PUT, %s", name.c_str());
      return false;
    }
  }
  file_ptr f = open_password("savepw", "r+b");
  if (!f) return false;
  if (recno < 0 || recno >= records_in(f.get())) {
    // Past the end of the file: writing there would leave a hole.
    errno = EINVAL;
    pw_event("savepw: err %d num=%d", pw_errno(), recno);
    return false;
  }
  uint8_t buf[pwrec_size];
  encode_pwrec(rec, buf);
  errno = 0;
  if (pwrite(fileno(f.get()), buf, sizeof buf, static_cast<off_t>(recno) * pwrec_size) != pwrec_size) {
    pw_event("savepw: err %d num=%d", pw_errno(), recno);
    return false;
  }
  return true;
}

namespace {

// The numeric fields of the record as (offset, width), with the reserved
// bytes (the password hash) as one field; the text fields come from
// text_fields.
struct byte_field {
  int offset, width;
};
constexpr byte_field number_fields[] = {
    {280, 1}, {281, 1}, {282, 1}, {283, 3}, {286, 1}, {287, 1},
    {288, 1}, {289, 1}, {290, 2}, {292, 2}, {294, 2}, {296, 2},
    {298, 2}, {300, 2}, {302, 2}, {304, 2}, {306, 2}, {308, 2},
    {310, 2}, {312, 2}, {314, 4}, {318, 4}, {322, 4}, {326, 4},
    {330, 4}, {334, 4}, {338, 4}, {342, 4}, {346, 4}, {350, 4},
    {354, 4}, {358, 4}, {362, 4}, {366, 4}, {370, 4}, {pwrec_defined, pwrec_size - pwrec_defined},
};

void take_if_changed(const uint8_t* before, const uint8_t* after, uint8_t* disk, int offset, int width) {
  if (memcmp(before + offset, after + offset, width) != 0) memcpy(disk + offset, after + offset, width);
}

}  // namespace

bool savepw_changes(const pwrec* before, pwrec& rec) {
  int recno = rec.pw_recno;
  file_ptr f = open_password("savepw", "r+b");
  if (!f) return false;
  if (recno <= 0 || recno >= records_in(f.get())) {
    errno = EINVAL;
    pw_event("savepw: err %d num=%d", pw_errno(), recno);
    return false;
  }
  if (!tool_mode) lock_file(f.get());
  struct unlock_at_end {
    FILE* f;
    ~unlock_at_end() {
      if (!tool_mode) unlock_file(f);
    }
  } unlock{f.get()};
  uint8_t old_bytes[pwrec_size], new_bytes[pwrec_size], disk[pwrec_size];
  off_t at = static_cast<off_t>(recno) * pwrec_size;
  errno = 0;
  if (pread(fileno(f.get()), disk, sizeof disk, at) != pwrec_size) {
    pw_event("savepw: err %d num=%d", pw_errno(), recno);
    return false;
  }
  encode_pwrec(rec, new_bytes);
  if (before) {
    encode_pwrec(*before, old_bytes);
  } else {
    memcpy(old_bytes, new_bytes, sizeof old_bytes);             // the name to find on disk
    for (uint8_t& b : old_bytes) b = static_cast<uint8_t>(~b);  // and every field changed
    memcpy(old_bytes, new_bytes, sizeof rec.pw_name);
  }
  // A deleted record starts with a NUL; a reused slot holds another name.
  if (memcmp(disk, old_bytes, sizeof rec.pw_name) != 0) return false;
  for (const auto& t : text_fields) take_if_changed(old_bytes, new_bytes, disk, t.offset, t.width);
  for (const auto& n : number_fields) take_if_changed(old_bytes, new_bytes, disk, n.offset, n.width);
  errno = 0;
  if (pwrite(fileno(f.get()), disk, sizeof disk, at) != pwrec_size) {
    pw_event("savepw: err %d num=%d", pw_errno(), recno);
    return false;
  }
  decode_pwrec(disk, rec);
  rec.pw_recno = recno;
  return true;
}

void note_cur_user_read() {
  if (call.cur_user) call.cur_user_read = *call.cur_user;
}

bool save_cur_user() {
  if (!call.cur_user) return false;
  // Without a base read for this record, the whole record is the call's.
  bool based = call.cur_user_read.pw_recno == call.cur_user->pw_recno;
  if (!savepw_changes(based ? &call.cur_user_read : nullptr, *call.cur_user)) return false;
  note_cur_user_read();
  return true;
}

int newpw() {
  file_ptr f = open_password("newpw", "r+b");
  if (!f) return 0;
  // Two nodes appending at once would otherwise both take the same slot.
  if (!tool_mode) lock_file(f.get());
  int n = records_in(f.get());
  int room = pw_index_capacity();
  if (n < 1 || n > room) {
    if (!tool_mode) unlock_file(f.get());
    pw_event("newpw: NO ROOM IN PASSWORD FILE, %d records", n);
    return 0;
  }
  uint8_t buf[pwrec_size] = {};
  memcpy(buf, "+unused+", 8);
  errno = 0;
  bool written = pwrite(fileno(f.get()), buf, sizeof buf, static_cast<off_t>(n) * pwrec_size) == pwrec_size;
  int err = errno ? errno : ENOSPC;
  if (!tool_mode) unlock_file(f.get());
  if (!written) {
    if (tool_mode) return 0;
    pw_event("password: %s", strerror(err));
    pw_event("newpw: OUT OF DISK SPACE ?");
    pw_fatal();
  }
  return n;
}

// ---------------------------------------------------------------------------
// Placing an account
//
// A new account takes two writes: its record at a new slot at the end of
// the password file, then its name into the index (itself several node
// writes, made all-or-nothing by the index's undo journal). A program killed
// between them would leave a record no name leads to, which nobody can log
// in to and which a later signup of the same name would make twice; in the
// other order, a name whose record is missing or half made. So the
// placement first writes a note beside the password file ("password.placing":
// the pid, the slot and the name, synced) and removes it when both writes
// are done. Whoever finds a note left behind settles it: when the index
// leads the name to the slot and the slot holds the complete record (the
// record is one whole-record write, made before the name goes in), the
// account stays; otherwise the name is taken out of the index if it got
// there and the slot is blanked (zeroed, as a deleted record that keeps no
// password behind).
//
// When the note may be settled. A live placement holds the password file's
// lock from before the note is written until after it is removed, and the
// lock is an open-file-description lock, which the kernel drops when the
// holder dies. So a node that holds the lock and finds a note knows that
// its writer is gone, at once and without guessing; two nodes never settle
// at once, because settling holds the same lock. The pid in the note is not
// trusted for this on a shared system (a dead node's pid may have been
// given to another process meanwhile); it only serves where there are no
// locks (pwkeep, a single-node system), where a note is left alone while
// its process still runs, and a note of our own process is never settled.
namespace {

// What the note is about: a placement ("pid slot name", one line, as it
// has always been written) or a deletion (the same line, then "delete").
enum class note_op { place, remove };
constexpr char remove_line[] = "delete\n";

struct placement_note {
  long pid = 0;
  int slot = 0;
  std::string name;
  note_op op = note_op::place;
};

// Read the note: false when there is none; a note cut short (its slot was
// never written, as the note is synced first) reads with slot 0. A deletion
// note cut after its first line reads as the placement of an account that
// is already whole, which settling keeps: nothing was deleted yet.
bool read_note(placement_note& note) {
  file_ptr f(fopen(placement_note_path().c_str(), "rb"));
  if (!f) return false;
  char buf[64] = {};
  size_t got = fread(buf, 1, sizeof buf - 1, f.get());
  buf[got] = 0;
  char name[32] = {};
  const char* end = static_cast<const char*>(memchr(buf, '\n', got));
  if (!end || sscanf(buf, "%ld %d %31[^\n]", &note.pid, &note.slot, name) != 3) note.slot = 0;
  note.name = name;
  if (end && end[1]) {
    if (strcmp(end + 1, remove_line) == 0)
      note.op = note_op::remove;
    else
      note.slot = 0;  // a second line cut short
  }
  return true;
}

bool write_note(const placement_note& note) {
  std::string path = placement_note_path();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char buf[64];
  int length = snprintf(buf, sizeof buf, "%ld %d %s\n%s", note.pid, note.slot, note.name.c_str(),
                        note.op == note_op::remove ? remove_line : "");
  bool ok = write(fd, buf, length) == length && pw_sync(fd);
  close(fd);
  if (ok) pw_sync_directory_of(path);
  return ok;
}

void remove_note() {
  unlink(placement_note_path().c_str());
  pw_sync_directory_of(placement_note_path());
}

bool process_alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Carry a deletion through, with the password file open on fd and locked
// by us: the name out of the index if it still leads to the slot, then the
// record marked deleted if it still holds the name, then the note removed.
// Both steps look before they write, so the deletion itself and whoever
// settles its note after a kill run the same code. Returns 1, or -1 when
// the index cannot be read or written now (the note is kept).
int finish_removal(int fd, const placement_note& note, const char* how) {
  std::string key = note.name;
  int indexed = findpw(key);
  if (indexed < 0) return -1;
  if (indexed == note.slot) {
    key = note.name;
    if (deletepw(key) < 0) return -1;
  }
  pw_fault_point("removed-index");
  off_t at = static_cast<off_t>(note.slot) * pwrec_size;
  char disk[sizeof pwrec::pw_name] = {};
  if (pread(fd, disk, sizeof disk, at) == static_cast<ssize_t>(sizeof disk) &&
      strncasecmp(disk, note.name.c_str(), sizeof disk) == 0) {
    uint8_t zero = 0;
    if (pwrite(fd, &zero, 1, at) != 1) {
      pw_event("killpw: err %d num=%d", pw_errno(), note.slot);
      return -1;
    }
    if (!pw_sync(fd)) return -1;
  }
  pw_fault_point("removed-record");
  if (strcmp(how, "done") != 0) pw_event("killpw: deletion of %s %s, record %d", note.name.c_str(), how, note.slot);
  remove_note();
  return 1;
}

// Settle the note, with the password file open on fd and locked by us.
int settle_note(int fd) {
  placement_note note;
  if (!read_note(note)) return 0;
  if (note.pid == getpid()) {
    if (placing) return 0;  // our own, in progress
  } else if ((tool_mode || !file_sharing()) && process_alive(note.pid)) {
    return -1;
  }
  if (note.slot <= 0 || note.name.empty()) {
    remove_note();
    return 1;
  }
  if (note.op == note_op::remove) return finish_removal(fd, note, "finished");
  uint8_t disk[pwrec_size] = {};
  bool there = pread(fd, disk, sizeof disk, static_cast<off_t>(note.slot) * pwrec_size) == pwrec_size;
  bool complete = there && strncmp(reinterpret_cast<char*>(disk), note.name.c_str(), sizeof pwrec::pw_name) == 0;
  std::string key = note.name;
  int indexed = findpw(key);
  if (indexed < 0) return -1;  // the index cannot be read (pwkeep): keep the note for later
  if (indexed == note.slot && complete) {
    pw_event("placepw: account %s kept, record %d", note.name.c_str(), note.slot);
  } else {
    if (indexed == note.slot) {
      key = note.name;
      if (deletepw(key) < 0) return -1;
    }
    if (complete) {
      uint8_t blank[pwrec_size] = {};
      if (pwrite(fd, blank, sizeof blank, static_cast<off_t>(note.slot) * pwrec_size) != pwrec_size) {
        pw_event("placepw: err %d num=%d", pw_errno(), note.slot);
        return -1;
      }
      pw_sync(fd);
    }
    pw_event("placepw: unfinished account %s undone, record %d", note.name.c_str(), note.slot);
  }
  remove_note();
  return 1;
}

// Settles the note under the lock of its own opening of the password file
// and releases the lock at the end.
struct locked_password {
  file_ptr f;
  explicit locked_password(file_ptr file) : f(std::move(file)) {
    if (f && !tool_mode) lock_file(f.get());
  }
  ~locked_password() {
    if (f && !tool_mode) unlock_file(f.get());
  }
};

// While a note of our own is in progress (see placing).
struct placing_now {
  placing_now() { placing = true; }
  ~placing_now() { placing = false; }
};

}  // namespace

std::string placement_note_path() { return conf.paths.password + ".placing"; }

int placepw_recover() {
  int settled = pw_index_settle();
  if (settled < 0 && !tool_mode) return -1;
  if (placing || access(placement_note_path().c_str(), F_OK) != 0) return settled > 0 ? 1 : 0;
  locked_password pw(file_ptr(fopen(conf.paths.password.c_str(), "r+b")));
  if (!pw.f) return -1;
  int r = settle_note(fileno(pw.f.get()));
  return r < 0 ? -1 : (r > 0 || settled > 0) ? 1 : 0;
}

int placepw(pwrec& rec) {
  locked_password pw(open_password("newpw", "r+b"));
  if (!pw.f) return 0;
  int fd = fileno(pw.f.get());
  // A note another node left while we waited for the lock.
  if (settle_note(fd) < 0) {
    pw_event("placepw: an unfinished account cannot be settled");
    return pw_write_failed;
  }
  placing_now now;
  int n = records_in(pw.f.get());
  int room = pw_index_capacity();
  if (n < 1 || n > room) {
    pw_event("newpw: NO ROOM IN PASSWORD FILE, %d records", n);
    return 0;
  }
  rec.pw_recno = n;
  placement_note note{static_cast<long>(getpid()), n, pw_text(rec.pw_name)};
  if (!write_note(note)) {
    pw_event("placepw: err %d, %s", pw_errno(), placement_note_path().c_str());
    return pw_write_failed;
  }
  uint8_t buf[pwrec_size];
  encode_pwrec(rec, buf);
  errno = 0;
  if (pwrite(fd, buf, sizeof buf, static_cast<off_t>(n) * pwrec_size) != pwrec_size) {
    int err = errno ? errno : ENOSPC;
    if (ftruncate(fd, static_cast<off_t>(n) * pwrec_size) == 0) remove_note();
    if (tool_mode) return 0;
    pw_event("password: %s", strerror(err));
    pw_event("newpw: OUT OF DISK SPACE ?");
    pw_fatal();
  }
  pw_fault_point("placed-record");
  std::string key = note.name;
  int r = addpw(key, n);
  pw_fault_point("placed-index");
  if (r != 0) {
    // The name was taken meanwhile (or cannot be a key): the slot is left
    // deleted.
    uint8_t zero = 0;
    if (pwrite(fd, &zero, 1, static_cast<off_t>(n) * pwrec_size) != 1) return r;  // the note settles it
  }
  // The record lasts before the note that could undo it goes.
  pw_sync(fd);
  remove_note();
  return r == 0 ? n : r;
}

// Deleting an account
//
// The reverse of a placement, and the same kind of window: the name leaves
// the index and the record is marked deleted, two writes a kill may come
// between. It takes the placement's note, with a second line "delete": one
// note file under the one lock means a placement and a deletion never
// overlap, and whoever settles finds a single thing to settle, in the same
// place pwkeep and every writer already look. A placement is undone unless
// it was complete, but a deletion is carried through once noted: the
// sysop asked for it, and the account may already be half gone.
//
// The name goes first: between the two writes a login finds no such user
// (the record no name leads to is never seen), where the other order would
// lead it to a deleted record. A killed deletion leaves the note, and the
// next writer finishes it (finish_removal looks before each write).
int removepw(const std::string& name) {
  std::string key = name;
  if (key.empty()) return 0;
  locked_password pw(open_password("killpw", "r+b"));
  if (!pw.f) return 0;
  int fd = fileno(pw.f.get());
  if (settle_note(fd) < 0) {
    pw_event("killpw: an unfinished account cannot be settled");
    return pw_write_failed;
  }
  placing_now now;
  int recno = findpw(key);
  if (recno <= 0) return 0;
  if (recno >= records_in(pw.f.get())) {
    errno = EINVAL;
    pw_event("killpw: err %d num=%d", pw_errno(), recno);
    return 0;
  }
  // The name as the record holds it, so that a note cut after its first
  // line reads as the placement of this very (whole) record, which is kept.
  char disk[sizeof pwrec::pw_name] = {};
  if (pread(fd, disk, sizeof disk - 1, static_cast<off_t>(recno) * pwrec_size) < 0) disk[0] = 0;
  placement_note note{static_cast<long>(getpid()), recno, disk[0] ? disk : key, note_op::remove};
  if (!write_note(note)) {
    pw_event("killpw: err %d, %s", pw_errno(), placement_note_path().c_str());
    return pw_write_failed;
  }
  pw_fault_point("removal-noted");
  if (finish_removal(fd, note, "done") < 0) return pw_write_failed;  // the note settles it later
  return recno;
}

bool pw_room_for_account() {
  file_ptr f = open_password("newpw", "rb");
  if (!f) return false;
  int n = records_in(f.get());
  if (n >= 1 && n <= pw_index_capacity()) return true;
  pw_event("newpw: NO ROOM IN PASSWORD FILE, %d records", n);
  return false;
}

int killpw(const std::string& name) {
  std::string key = name;
  int recno = key.empty() ? 0 : findpw(key);
  if (recno <= 0) return 0;
  file_ptr f = open_password("killpw", "r+b");
  if (!f) return 0;
  if (recno >= records_in(f.get())) {
    errno = EINVAL;
    pw_event("killpw: err %d num=%d", pw_errno(), recno);
    return 0;
  }
  uint8_t zero = 0;
  if (pwrite(fileno(f.get()), &zero, 1, static_cast<off_t>(recno) * pwrec_size) != 1) {
    pw_event("killpw: err %d num=%d", pw_errno(), recno);
    return 0;
  }
  return recno;
}

void freepw(pwrec_ptr rec) {
  if (!rec) pw_event("freepw: ATTEMPT TO FREE NIL");
}
