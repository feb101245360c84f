// The password module: the password file of 1024-byte account records and
// the B-tree index that maps each lower-case login name to its record
// number. The BBS, pwkeep and acctup share it.
//
// Both files are named by conf.paths.password and conf.paths.index
// (admin/password and admin/index below the system directory); a tool that
// does not run the BBS start-up sets those two paths (and conf.paths.admin,
// for the logs) itself.
//
// The module keeps no cache: each record operation opens and closes the
// password file, each index operation opens the index, takes its lock and
// reads one node per level, so that other nodes' changes are seen at once.
// Lookups and walks take the lock shared (read-only opens), so lookups on
// different nodes run side by side; adds and deletes take it alone.
//
// Failures. In the BBS the conditions of the failure table are written to
// the events log (a few to the errors log), and the fatal ones end the
// program with the "fail" exit code (thrown, see platform/program_exit.h).
// pwkeep runs with set_pw_tool_mode(true): no locks, no log lines, nothing
// fatal; every index failure comes back as one of the result codes below,
// which pwkeep prints.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "accounts/password.h"
#include "base/pwrec.h"

// ---------------------------------------------------------------------------
// Result codes of the index routines (and of initpw in tool mode).
enum pw_result : int {
  pw_ok = 0,
  pw_key_not_found = -1,      // deletepw: the key is not in the index
  pw_key_exists = -2,         // addpw: the key is already there
  pw_no_index = -3,           // the index file cannot be opened
  pw_bad_key = -4,            // empty name, 12 or more characters, record number the index cannot hold
  pw_read_failed = -7,        // a node cannot be read (or the tree loops)
  pw_write_failed = -8,       // a node cannot be written
  pw_too_many_leaves = -12,   // insertion into a node that already holds 9 keys
  pw_root_with_parent = -13,  // node 0 written with a non-zero parent (written all the same)
  pw_impossible_split = -14,  // the leaf reached for an insertion holds 9 keys
};

// pwkeep mode: no locks, no log lines, no fatal ends (see above).
void set_pw_tool_mode(bool on);
bool pw_tool_mode();
// The notes and journals that let a placement or an index update killed
// half way be finished or undone are synced to the disk before what they
// protect is written, so that a power failure leaves them in order too.
// On by default; unit tests that make thousands of updates turn it off
// (what a killed program leaves is the same without it).
void set_pw_sync(bool on);
// Where a placement or an index update could be cut short, the module
// passes a named stop point ("placed-record", "index-write", ...). Tests
// point this at a function that kills the program at a chosen one; the
// default does nothing.
void no_pw_stop(const char* where);
extern void (*pw_stop_seam)(const char* where);

// ---------------------------------------------------------------------------
// The record on disk.
constexpr int pwrec_size = 1024;
constexpr int pwrec_defined = 374;  // bytes 0..373 are fields, the rest reserved

// Encode a record into its 1024 bytes, field by field, little-endian.
void encode_pwrec(const pwrec& rec, uint8_t out[pwrec_size]);
// Decode 1024 bytes. A text field without a NUL inside its width is cut to
// width - 1 so that it is terminated in memory; the result is then false and
// *bad_field (when given) names the first such field.
bool decode_pwrec(const uint8_t in[pwrec_size], pwrec& rec, const char** bad_field = nullptr);

// The header record (record 0): "Kobble Password File V2", a line feed
// (pwkeep create) or carriage return and line feed (acctup), 0x1A, zeros.
inline constexpr char pw_header_text[] = "Kobble Password File V2";
constexpr int pw_header_length = 23;  // a file is recognised by these 23 characters
void encode_pw_header(uint8_t out[pwrec_size], bool crlf);
// Write the 1024-byte header at the file's current position; false on a
// short write.
bool write_pw_header(FILE* f, bool crlf);
bool is_pw_header(const uint8_t* bytes, size_t length);

// ---------------------------------------------------------------------------
// Flags. A flag is group g (1..8, word g of pw_flags) and bit b (0..31). An
// inverted flag is on when its stored bit is 0, so a zeroed record grants
// every inverted permission. Hidden flags are neither shown nor changed by
// the account editor. The table is in the order of the groups and bits.
struct pwflag_def {
  int group;
  int bit;
  const char* label;
  bool inverted;
  bool hidden;
};
extern const pwflag_def pwflag_table[];
extern const int pwflag_count;

// Sense-corrected value of a flag; *raw (when given) receives the stored bit.
// A flag not in the table is plain. Groups outside 1..8 or bits outside
// 0..31 read as off.
bool pwflag(const pwrec& rec, int group, int bit, int* raw = nullptr);
// Store the bit so that the sense-corrected value becomes `on`.
void setpwflag(pwrec& rec, int group, int bit, bool on);
// The table row of a label (exact text), or nullptr.
const pwflag_def* find_pwflag(const char* label);
// By label: the "Chat/page sysop ok" flag. An unknown label reads as off
// and is not set.
bool pwflag(const pwrec& rec, const char* label);
void setpwflag(pwrec& rec, const char* label, bool on);

// ---------------------------------------------------------------------------
// Record operations (the password file).

// Open the password file ("rb" or "r+b"), closing a handle left open by an
// earlier call; returns N, the number of 1024-byte records including the
// header, and remembers N - 1 as the highest record number. A missing file
// is fatal ("initpw: NO PASSWORD FILE %s"); in tool mode it returns -1.
int initpw(const char* mode);
// Close the handle initpw left open (the record operations close their own).
void closepwfile();
// N - 1 as remembered by the last initpw.
int pw_highest_record();

// Read record n (1..N-1) into a new record with pw_recno set to n; none when
// n is out of range or the read falls short ("loadpw: err %d with num=%d").
// loadpw(0) reads the header as if it were a record.
pwrec_ptr loadpw(int recno);
// findpw, then loadpw; none for an empty name or one not in the index.
pwrec_ptr getpw(const std::string& name);
// Write the whole record at pw_recno; with pw_recno 0 at the slot the index
// gives for pw_name (pw_recno itself is left as it is). False when nothing
// was written. A number at or past the end of the file is refused, so a
// record never lands out of place.
bool savepw(pwrec& rec);
// Write back only what changed from `before` (the record as it was read)
// to rec, field by field, over the record as it is on disk now, under the
// password file's lock: what another node or the sysop changed meanwhile
// (a lock, an access level, a validation) stays. rec receives the merged
// record. False, and nothing written, when the slot no longer holds the
// account (it was deleted, or its slot reused). Without `before` every
// field is written.
bool savepw_changes(const pwrec* before, pwrec& rec);
// The caller's account (call.cur_user) as read from the file just now: the
// base that save_cur_user compares with.
void note_cur_user_read();
// Write back what the call changed in its caller's account since it was
// read, with savepw_changes; cur_user takes in what others changed. False
// when there is no caller or the account is gone (nothing is written then).
bool save_cur_user();
// Append a slot named "+unused+" and return its number; 0 when the index
// cannot hold its number ("newpw: NO ROOM IN PASSWORD FILE, %d records"
// with the file's count of records). A short write is
// fatal. In the BBS the append holds the password file's lock so that two
// nodes never get the same slot.
int newpw();
// Place a new account: its record (named already) is appended and its
// name put into the index as one step that a kill at any moment leaves
// either done or undone for the next writer to settle (see placepw_recover).
// Returns the record number, 0 when there is no room (as newpw),
// pw_write_failed when the note cannot be written (nothing is placed), or
// the negative code of addpw (pw_key_exists when the name was taken
// meanwhile: the slot is then left deleted).
int placepw(pwrec& rec);
// Settle a placement, a deletion or an index update that a killed program
// left half done: an index update is rolled back, then a placement whose
// name reached the index with its complete record is kept and any other is
// undone (the slot blanked, the name taken out of the index), and a
// deletion is finished (the name out of the index, the record deleted). Every opening of the
// password file for writing and placepw do it first; pwkeep does it before
// its commands. Returns 1 when something was settled, 0 when there was
// nothing to do, -1 when it could not be done now (the note is kept).
int placepw_recover();
// The note of a placement or deletion in progress and the index's undo journal, kept
// beside the password file and the index.
std::string placement_note_path();
std::string index_undo_path();
// Can newpw add one more account? When not, it is said in the events log as
// newpw says it, with the real count.
bool pw_room_for_account();
// Mark the account's record deleted (first byte of the name 0); returns the
// record number, 0 when the name is not in the index. The index entry is
// removed separately with deletepw (removepw below does both as one step).
int killpw(const std::string& name);
// Delete an account: the name out of the index, then its record marked
// deleted as killpw does, as one step that a kill at any moment leaves for
// the next writer to finish (see placepw_recover). Returns the record
// number, 0 when the name is not in the index, pw_write_failed when the
// note cannot be written (nothing is deleted) or the deletion could not be
// finished now (the note finishes it later).
int removepw(const std::string& name);
// Release a record; freepw of nothing logs "freepw: ATTEMPT TO FREE NIL".
void freepw(pwrec_ptr rec);

// ---------------------------------------------------------------------------
// The index: a B-tree of nodes, node 0 always the root. Two layouts share
// the algorithms:
// - the classic index: 162-byte nodes of 16-bit numbers, so record and
//   node numbers end at 32,767. Every system of up to 32,767 records has
//   it, byte for byte as other programs expect;
// - the wide index, our own: 204-byte nodes of 32-bit numbers (parent 0-3,
//   sons 4-43, keys 44-163, record numbers 164-203, little-endian). Its
//   node 0 carries "KW" and the layout's version (16 bits, 1) where the
//   root's parent would be, which is how a reader tells the two apart (the
//   classic root's parent is always 0). pwkeep index builds it when the
//   password file holds more records than the classic index can number.
constexpr int pwnode_size = 162;
constexpr int pwnode_wide_size = 204;
constexpr int pwnode_slots = 10;           // slot 0 holds only son 0; keys in 1..9
constexpr int pwkey_size = 12;             // NUL-terminated, so names of at most 11 characters
constexpr int pw_classic_highest = 32767;  // the last record number the classic index holds
constexpr int pw_wide_version = 1;

struct pwnode {
  int32_t parent = 0;
  int32_t son[pwnode_slots] = {};
  char key[pwnode_slots][pwkey_size] = {};
  int32_t data[pwnode_slots] = {};
};

// The classic layout. Numbers outside 16 bits cannot be encoded: false.
bool encode_pwnode(const pwnode& node, uint8_t out[pwnode_size]);
void decode_pwnode(const uint8_t in[pwnode_size], pwnode& node);
// The wide layout; node 0 gets its mark (and reads back with parent 0).
void encode_pwnode_wide(int n, const pwnode& node, uint8_t out[pwnode_wide_size]);
void decode_pwnode_wide(int n, const uint8_t in[pwnode_wide_size], pwnode& node);
// k, the node's count of keys: non-empty keys from slot 1 to the first empty.
int pwnode_leaves(const pwnode& node);

// Open the index and take its lock. "r+b" opens through open_shared; other
// modes open directly. Returns 0, or -3 in tool mode when the file cannot be
// opened (fatal in the BBS: "openpw: CAN'T OPEN INDEX FILE, %s"). While the
// index is already open it logs "pass: pw file already open" and returns 1:
// the handle stays with whoever opened it.
int openpw(const char* mode);
// Release the lock and close the index.
void closepw();
// Nesting lock on the open index (the first pwlock locks, the matching last
// pwunlock unlocks). pwlock on a closed index says "pwlock - it wasn't open"
// on the console and opens it "r+b" first.
void pwlock();
void pwunlock();
bool pw_index_open();

// Read or write node n of the open index: 0, or -7 / -8 (fatal in the BBS:
// "readnode: CAN'T READ INDEX FILE, node %d"). Writing node 0 with a
// non-zero parent writes it all the same and returns -13.
int readnode(int n, pwnode& node);
int writenode(int n, const pwnode& node);
// Nodes in the open index (file size / node size), or -3 when it is not open.
int pwnode_count();
// Is the open index the wide one?
bool pw_index_wide();
// The highest record number the index file can hold (32,767 for the
// classic index), or -3 when it cannot be opened.
int pw_index_capacity();
// Create (or truncate to) an empty index: one node of zero bytes (the wide
// one with its mark). False when the file cannot be written.
bool newindex(bool wide = false);

// The name is lower-cased in the caller's buffer first.
// findpw: the record number, 0 when the name is not present (or cannot be a
//   key); negative result codes only in tool mode.
// addpw: 0, or a negative result code (-2 when the key exists).
// deletepw: the node number where the key was found, or a negative result
//   code (-1 when it is not present).
int findpw(std::string& name);
int addpw(std::string& name, int recno);
int deletepw(std::string& name);

// Visit every account in ascending name order. The index is read under a
// shared lock and closed while visitors run (batches of 16), so a visitor may call
// any operation of this module. Returns 0 after a full walk, the first
// non-zero visitor result, or a negative result code (tool mode) when the
// index cannot be read. walkpw loads each record (records that cannot be
// loaded are skipped); walkpw_keys gives the key and record number only.
using pw_visitor = std::function<int(pwrec& rec)>;
using pw_key_visitor = std::function<int(const std::string& key, int recno)>;
int walkpw(const pw_visitor& visit);
int walkpw_keys(const pw_key_visitor& visit);
