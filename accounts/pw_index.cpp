// The index: a B-tree of 162-byte nodes mapping lower-case login names to
// record numbers of the password file.
//
// Node 0 is always the root. A node holds up to 9 keys in slots 1..9 and
// up to 10 sons in slots 0..9; every key lives in exactly one node, with its
// record number beside it, internal nodes included. Insertion splits every
// full node it meets on the way down (the root's halves move to the end of
// the file, so the root stays at node 0); deletion replaces a key of an
// internal node by its in-order successor and never merges or frees a node.
// Other programs read the file, so the node numbers, the order in which
// nodes are appended, the parent fields and the cleared slots are part of
// the format: the steps below must not be "improved".
//
// Every index operation holds the index lock from openpw to closepw. The
// file is read and written with whole-node transfers at fixed offsets.
//
// An insertion or a deletion writes several nodes (a split writes the
// parent, the new right half, the shortened left half and the sons'
// parents; a deletion writes the successor's leaf before the node the
// successor moves into), and a program killed between two of them leaves a
// tree that loses keys, holds some twice or leads to a node that was never
// written. So every update in the BBS keeps an undo journal beside the
// index ("index.undo"): before a node that existed when the update began is
// first overwritten, its old bytes are appended to the journal and synced;
// nodes appended by the update are cut off again by the index's old size
// in the journal's head. The journal is removed when the update is
// complete. The update holds the index lock throughout, so whoever next
// takes the lock and finds a journal knows its writer died: it writes the
// old nodes back, cuts the file to its old size and removes the journal,
// and the tree is exactly as it was before the update. pwkeep (which takes
// no locks and rebuilds the index whole) keeps no journal.
// The layout (classic or wide, see pwfile.h) is told by the first bytes of
// the file when it is opened; everything above the node encoding is the
// same for both.
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "accounts/pw_internal.h"
#include "accounts/pwfile.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/notice.h"

namespace {

// The two layouts of a node on disk.
struct node_format {
  int size;
  bool wide;
  int highest;  // the last node or record number it can hold
};
constexpr node_format classic_format{pwnode_size, false, pw_classic_highest};
constexpr node_format wide_format{pwnode_wide_size, true, INT32_MAX - 1};
constexpr uint8_t wide_mark[4] = {'K', 'W', pw_wide_version & 0xff, pw_wide_version >> 8};

// The index open under its lock, and how its nodes are laid out; the
// module's routines share one open index per process.
file_ptr index_file;
const node_format* index_format = &classic_format;  // the open index's node layout
// Nesting of the index lock within one operation.
int lock_depth = 0;

// The undo journal of the update in progress: magic, the index's size when
// the update began (64 bits) and the node size (32 bits), then entries of
// a node number (32 bits) and the node's old bytes, all little-endian.
constexpr char undo_magic[8] = {'K', 'B', 'U', 'N', 'D', 'O', '1', '\n'};
constexpr int undo_head_size = 8 + 8 + 4;
// One update at a time per process, spread over the node writes.
struct undo_journal {
  bool active = false;
  int fd = -1;              // open once the update writes its first node
  off_t original_size = 0;  // of the index when the update began
  std::vector<bool> saved;  // nodes whose old bytes are in the journal
} undo;

// pwkeep has the files to itself (it takes no locks), so while it holds
// the index open, the nodes it has read or written are kept in memory and
// the file is only written: rebuilding a large index reads nothing back.
struct node_cache {
  std::vector<pwnode> nodes;
  std::vector<uint32_t> held;  // the generation in which each node was kept
  uint32_t generation = 1;     // a new one for every opening of the index
  int count = -1;              // nodes in the file, once known

  void clear() {
    ++generation;
    count = -1;
  }
  bool get(int n, pwnode& node) const {
    if (n < 0 || static_cast<size_t>(n) >= held.size() || held[n] != generation) return false;
    node = nodes[n];
    return true;
  }
  void put(int n, const pwnode& node) {
    if (static_cast<size_t>(n) >= held.size()) {
      size_t size = std::max<size_t>(n + 1, held.size() * 2);
      nodes.resize(size);
      held.resize(size, 0);
    }
    nodes[n] = node;
    held[n] = generation;
  }
} cache;

bool caching() { return pw_tool_mode() && index_file; }

constexpr int max_depth = 64;  // far deeper than any real tree: beyond it the tree loops

void put16(uint8_t* p, int off, int16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
int16_t get16(const uint8_t* p, int off) { return static_cast<int16_t>(p[off] | (p[off + 1] << 8)); }
void put32(uint8_t* p, int off, int32_t v) {
  for (int i = 0; i < 4; ++i) p[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int32_t get32(const uint8_t* p, int off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[off + i];
  return static_cast<int32_t>(v);
}
bool fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The layout of an open index file, from its first bytes.
const node_format& format_of(FILE* f) {
  uint8_t head[4] = {};
  if (f && pread(fileno(f), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
      memcmp(head, wide_mark, sizeof head) == 0)
    return wide_format;
  return classic_format;
}

std::string_view key_of(const pwnode& node, int slot) {
  return std::string_view(node.key[slot], strnlen(node.key[slot], pwkey_size));
}

void set_key(pwnode& node, int slot, std::string_view key) {
  memset(node.key[slot], 0, pwkey_size);
  memcpy(node.key[slot], key.data(), std::min(key.size(), size_t{pwkey_size - 1}));
}

void clear_slot(pwnode& node, int slot) {
  memset(node.key[slot], 0, pwkey_size);
  node.son[slot] = 0;
  node.data[slot] = 0;
}

void move_slot(pwnode& to, int to_slot, const pwnode& from, int from_slot) {
  memcpy(to.key[to_slot], from.key[from_slot], pwkey_size);
  to.son[to_slot] = from.son[from_slot];
  to.data[to_slot] = from.data[from_slot];
}

void lower_case(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool usable_key(const std::string& name) {
  return !name.empty() && name.size() < static_cast<size_t>(pwkey_size) && name.find('\0') == std::string::npos;
}

int file_nodes(FILE* f, const node_format& fmt) {
  struct stat st {};
  if (!f || fstat(fileno(f), &st) != 0) return -1;
  return static_cast<int>(std::min<off_t>(st.st_size / fmt.size, off_t{fmt.highest} + 1));
}

int read_node_from(FILE* f, const node_format& fmt, int n, pwnode& node) {
  uint8_t buf[pwnode_wide_size];
  if (!f || n < 0 || n > fmt.highest ||
      pread(fileno(f), buf, fmt.size, static_cast<off_t>(n) * fmt.size) != fmt.size) {
    if (!pw_tool_mode()) {
      pw_event("readnode: CAN'T READ INDEX FILE, node %d", n);
      pw_fatal();
    }
    return pw_read_failed;
  }
  if (fmt.wide)
    decode_pwnode_wide(n, buf, node);
  else
    decode_pwnode(buf, node);
  return 0;
}

// A son that leads back into the path being searched: the file is damaged.
int index_loop(int n) {
  if (!pw_tool_mode()) {
    pw_event("PW file corrupt (loop at node %d)", n);
    pw_fatal();
  }
  return pw_read_failed;
}

// Closes the index at the end of an operation when the operation opened it.
struct index_session {
  int status;
  explicit index_session(const char* mode) : status(openpw(mode)) {}
  ~index_session() {
    if (status == 0) closepw();
  }
  bool failed() const { return status < 0; }
};

int compare(std::string_view a, std::string_view b) { return a.compare(b); }

// Insert a key with its son (to its right) and record number in key order.
// Without a key only son 0 and data 0 are set (a fresh root).
int insert_into(pwnode& node, const std::string_view* key, int son, int data) {
  if (!key) {
    node.son[0] = son;
    node.data[0] = data;
    return 0;
  }
  int k = pwnode_leaves(node);
  if (k >= pwnode_slots - 1) {
    pw_event("PW file corrupt (too many leaves)");
    return pw_too_many_leaves;
  }
  int i = k + 1;
  for (; i > 1 && compare(key_of(node, i - 1), *key) > 0; --i) move_slot(node, i, node, i - 1);
  set_key(node, i, *key);
  node.son[i] = son;
  node.data[i] = data;
  return 0;
}

// Remove the key of a slot: later keys and record numbers move down one
// slot, sons stay where they are, the last slot is cleared.
void remove_key(pwnode& node, int slot) {
  int k = pwnode_leaves(node);
  for (int i = slot; i < k; ++i) {
    memcpy(node.key[i], node.key[i + 1], pwkey_size);
    node.data[i] = node.data[i + 1];
  }
  clear_slot(node, k);
}

// Remove a key together with the son to its right (an empty subtree).
void remove_key_and_son(pwnode& node, int slot) {
  int k = pwnode_leaves(node);
  for (int i = slot; i < k; ++i) move_slot(node, i, node, i + 1);
  clear_slot(node, k);
}

// Set the parent field of a son, rewriting it only when it differs.
int adopt(int son, int parent) {
  pwnode child;
  int r = readnode(son, child);
  if (r < 0) return r;
  if (child.parent == parent) return 0;
  child.parent = parent;
  r = writenode(son, child);
  return r == pw_write_failed ? r : 0;
}

int write_checked(int n, const pwnode& node) {
  int r = writenode(n, node);
  return r == pw_write_failed ? r : 0;
}

// Split the full node `cur` (held in `node`) before descending into it.
// Sets *next to the node the search continues from.
int split(int cur, pwnode& node, int* next) {
  int count = pwnode_count();
  if (count < 0) return pw_read_failed;
  if (count + (cur == 0 ? 1 : 0) > index_format->highest) {
    pw_event("PW file corrupt (index full)");
    return pw_write_failed;
  }
  char median_key[pwkey_size];
  memcpy(median_key, node.key[5], pwkey_size);
  std::string_view median(median_key, strnlen(median_key, pwkey_size));
  int median_data = node.data[5];

  pwnode right;
  right.parent = node.parent;
  for (int i = 5; i < pwnode_slots; ++i) {
    move_slot(right, i - 5, node, i);
    clear_slot(node, i);
  }
  memset(right.key[0], 0, pwkey_size);
  right.data[0] = 0;

  int r;
  if (cur != 0) {
    int parent_no = node.parent;
    int right_no = count;
    pwnode parent;
    if ((r = readnode(parent_no, parent)) < 0) return r;
    if ((r = insert_into(parent, &median, right_no, median_data)) < 0) return r;
    if ((r = write_checked(parent_no, parent)) < 0) return r;
    if ((r = write_checked(right_no, right)) < 0) return r;
    if ((r = write_checked(cur, node)) < 0) return r;
    for (int i = 0; i < pwnode_slots; ++i)
      if (right.son[i] && (r = adopt(right.son[i], right_no)) < 0) return r;
    *next = parent_no;
    return 0;
  }

  // The root: its halves move to the end of the file, a fresh root with the
  // median alone takes node 0.
  int left_no = count, right_no = count + 1;
  if ((r = write_checked(left_no, node)) < 0) return r;
  if ((r = write_checked(right_no, right)) < 0) return r;
  pwnode root;
  insert_into(root, nullptr, left_no, 0);
  if ((r = insert_into(root, &median, right_no, median_data)) < 0) return r;
  if ((r = write_checked(0, root)) < 0) return r;
  for (int i = 0; i < pwnode_slots; ++i)
    if (right.son[i] && (r = adopt(right.son[i], right_no)) < 0) return r;
  for (int i = 0; i < pwnode_slots; ++i)
    if (node.son[i] && (r = adopt(node.son[i], left_no)) < 0) return r;
  *next = 0;
  return 0;
}

struct search_result {
  int node_no = 0;
  pwnode node;
  int slot = 0;        // where the key was found
  bool found = false;  // otherwise node is the leaf where it belongs
};

// The search shared by find, add and delete; when inserting, every full
// node met is split before the search goes on.
int search(std::string_view key, bool inserting, search_result& out) {
  int cur = 0;
  std::vector<int> path;  // nodes descended through since the last split
  int splits = 0;
  for (;;) {
    pwnode& node = out.node;
    int r = readnode(cur, node);
    if (r < 0) return r;
    if (inserting && pwnode_leaves(node) == pwnode_slots - 1) {
      if (++splits > max_depth) return index_loop(cur);
      if ((r = split(cur, node, &cur)) < 0) return r;
      path.clear();
      continue;
    }
    int k = pwnode_leaves(node);
    int i = 1;
    for (; i <= k; ++i) {
      int c = compare(key, key_of(node, i));
      if (c == 0) {
        out.node_no = cur;
        out.slot = i;
        out.found = true;
        return 0;
      }
      if (c < 0) break;
    }
    int son = node.son[i - 1];
    if (son == 0) {
      out.node_no = cur;
      out.found = false;
      return 0;
    }
    path.push_back(cur);
    if (son < 0 || std::find(path.begin(), path.end(), son) != path.end() || path.size() > max_depth)
      return son < 0 ? readnode(son, node) : index_loop(son);
    cur = son;
  }
}

// The first key in order of the subtree under node n: *found_no and *slot,
// or *slot 0 when the subtree holds no key.
int first_key(int n, int depth, int* found_no, pwnode& found, int* slot) {
  if (depth > max_depth) return index_loop(n);
  pwnode node;
  int r = readnode(n, node);
  if (r < 0) return r;
  if (node.son[0]) {
    if ((r = first_key(node.son[0], depth + 1, found_no, found, slot)) < 0) return r;
    if (*slot) return 0;
  }
  *slot = pwnode_leaves(node) >= 1 ? 1 : 0;
  if (*slot) {
    *found_no = n;
    found = node;
  }
  return 0;
}

// Remove the key in `slot` of node n (held in `node`). A key with a son to
// its right is replaced by its in-order successor, which is then removed
// from where it was, and so on down to a leaf. Leaves emptied by earlier
// deletions are skipped when looking for the successor; a key whose right
// subtree holds no key at all goes together with that empty subtree.
int delete_at(int n, pwnode& node, int slot, int depth) {
  if (depth > max_depth) return index_loop(n);
  if (node.son[slot] == 0) {
    remove_key(node, slot);
    return write_checked(n, node);
  }
  int succ_no = 0, succ_slot = 0;
  pwnode succ;
  int r = first_key(node.son[slot], depth + 1, &succ_no, succ, &succ_slot);
  if (r < 0) return r;
  if (succ_slot == 0) {
    remove_key_and_son(node, slot);
    return write_checked(n, node);
  }
  memcpy(node.key[slot], succ.key[succ_slot], pwkey_size);
  node.data[slot] = succ.data[succ_slot];
  if ((r = delete_at(succ_no, succ, succ_slot, depth + 1)) < 0) return r;
  return write_checked(n, node);
}

bool write_all(int fd, const uint8_t* p, size_t length) {
  while (length > 0) {
    ssize_t w = write(fd, p, length);
    if (w <= 0) return false;
    p += w;
    length -= static_cast<size_t>(w);
  }
  return true;
}

// Start an update of the open index (addpw, deletepw in the BBS).
void update_begin() {
  if (pw_tool_mode() || !index_file) return;
  struct stat st {};
  if (fstat(fileno(index_file.get()), &st) != 0) return;
  undo.active = true;
  undo.fd = -1;
  undo.original_size = st.st_size;
  undo.saved.clear();
}

// The update is complete: the index is synced, then the journal removed.
void update_end() {
  if (!undo.active) return;
  undo.active = false;
  if (undo.fd < 0) return;
  pw_sync(fileno(index_file.get()));
  close(undo.fd);
  undo.fd = -1;
  unlink(index_undo_path().c_str());
  pw_sync_directory_of(index_undo_path());
}

// Before node n is written: the journal exists (with the old size) and
// holds the node's old bytes when the node is one of the old ones. False
// when the journal cannot be written (the node is then not written).
bool journal_node(int n) {
  if (!undo.active) return true;
  const node_format& fmt = *index_format;
  if (undo.fd < 0) {
    undo.fd = open(index_undo_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (undo.fd < 0) return false;
    uint8_t head[undo_head_size];
    memcpy(head, undo_magic, 8);
    for (int i = 0; i < 8; ++i)
      head[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(undo.original_size) >> (8 * i));
    put32(head, 16, fmt.size);
    if (!write_all(undo.fd, head, sizeof head) || !pw_sync(undo.fd)) return false;
    pw_sync_directory_of(index_undo_path());
  }
  off_t at = static_cast<off_t>(n) * fmt.size;
  if (at + fmt.size > undo.original_size) return true;  // appended by this update: cut off on rollback
  if (static_cast<size_t>(n) < undo.saved.size() && undo.saved[n]) return true;
  uint8_t entry[4 + pwnode_wide_size];
  put32(entry, 0, n);
  if (pread(fileno(index_file.get()), entry + 4, fmt.size, at) != fmt.size) return false;
  if (!write_all(undo.fd, entry, 4 + fmt.size) || !pw_sync(undo.fd)) return false;
  if (static_cast<size_t>(n) >= undo.saved.size()) undo.saved.resize(n + 1);
  undo.saved[n] = true;
  return true;
}

// Ends the update however the operation leaves (an error return keeps
// the journal only when the program dies before this runs).
struct update_scope {
  update_scope() { update_begin(); }
  ~update_scope() { update_end(); }
};

bool undo_pending() { return access(index_undo_path().c_str(), F_OK) == 0; }

// Roll back the journal into the open index, which is held under the lock
// (or by pwkeep alone). An entry cut short was never followed by its node's
// write (each entry is synced first); a journal whose head is cut short
// was never followed by any write.
int roll_back() {
  std::string path = index_undo_path();
  int jfd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) return errno == ENOENT ? 0 : -1;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (ssize_t got; (got = read(jfd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  close(jfd);
  int fd = fileno(index_file.get());
  if (bytes.size() >= static_cast<size_t>(undo_head_size) && memcmp(bytes.data(), undo_magic, 8) == 0) {
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | bytes[8 + i];
    int node_size = get32(bytes.data(), 16);
    if (node_size != pwnode_size && node_size != pwnode_wide_size) return -1;
    int nodes = 0;
    for (size_t at = undo_head_size; at + 4 + node_size <= bytes.size(); at += 4 + node_size, ++nodes) {
      int n = get32(bytes.data(), static_cast<int>(at));
      if (n < 0 || pwrite(fd, bytes.data() + at + 4, node_size, static_cast<off_t>(n) * node_size) != node_size) {
        pw_event("index: CAN'T ROLL BACK AN UNFINISHED UPDATE, node %d", n);
        return -1;
      }
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 || !pw_sync(fd)) {
      pw_event("index: CAN'T ROLL BACK AN UNFINISHED UPDATE, %s", path.c_str());
      return -1;
    }
    pw_event("index: unfinished update rolled back (%d node%s restored)", nodes, nodes == 1 ? "" : "s");
  }
  unlink(path.c_str());
  pw_sync_directory_of(path);
  index_format = &format_of(index_file.get());
  cache.clear();
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes

bool encode_pwnode(const pwnode& node, uint8_t out[pwnode_size]) {
  bool fits = fits16(node.parent);
  put16(out, 0, static_cast<int16_t>(node.parent));
  for (int i = 0; i < pwnode_slots; ++i) {
    fits = fits && fits16(node.son[i]) && fits16(node.data[i]);
    put16(out, 2 + 2 * i, static_cast<int16_t>(node.son[i]));
    memcpy(out + 22 + pwkey_size * i, node.key[i], pwkey_size);
    put16(out, 142 + 2 * i, static_cast<int16_t>(node.data[i]));
  }
  return fits;
}

void encode_pwnode_wide(int n, const pwnode& node, uint8_t out[pwnode_wide_size]) {
  put32(out, 0, node.parent);
  if (n == 0) memcpy(out, wide_mark, sizeof wide_mark);
  for (int i = 0; i < pwnode_slots; ++i) {
    put32(out, 4 + 4 * i, node.son[i]);
    memcpy(out + 44 + pwkey_size * i, node.key[i], pwkey_size);
    put32(out, 164 + 4 * i, node.data[i]);
  }
}

void decode_pwnode_wide(int n, const uint8_t in[pwnode_wide_size], pwnode& node) {
  node.parent = n == 0 && memcmp(in, wide_mark, sizeof wide_mark) == 0 ? 0 : get32(in, 0);
  for (int i = 0; i < pwnode_slots; ++i) {
    node.son[i] = get32(in, 4 + 4 * i);
    memcpy(node.key[i], in + 44 + pwkey_size * i, pwkey_size);
    node.data[i] = get32(in, 164 + 4 * i);
  }
}

void decode_pwnode(const uint8_t in[pwnode_size], pwnode& node) {
  node.parent = get16(in, 0);
  for (int i = 0; i < pwnode_slots; ++i) {
    node.son[i] = get16(in, 2 + 2 * i);
    memcpy(node.key[i], in + 22 + pwkey_size * i, pwkey_size);
    node.data[i] = get16(in, 142 + 2 * i);
  }
}

int pwnode_leaves(const pwnode& node) {
  int k = 0;
  while (k + 1 < pwnode_slots && node.key[k + 1][0]) ++k;
  return k;
}

int readnode(int n, pwnode& node) {
  if (caching() && cache.get(n, node)) return 0;
  int r = read_node_from(index_file.get(), *index_format, n, node);
  if (r == 0 && caching()) cache.put(n, node);
  return r;
}

int writenode(int n, const pwnode& node) {
  int result = 0;
  if (n == 0 && node.parent != 0) {
    pw_event("PW file corrupt (root with parent)");
    result = pw_root_with_parent;
  }
  // A node is written inside the file or appended right at its end, never
  // further out.
  const node_format& fmt = *index_format;
  int count = pwnode_count();
  uint8_t buf[pwnode_wide_size];
  bool fits = true;
  if (fmt.wide)
    encode_pwnode_wide(n, node, buf);
  else
    fits = encode_pwnode(node, buf);
  if (!fits || count < 0 || n < 0 || n > count || n > fmt.highest || !journal_node(n) ||
      pwrite(fileno(index_file.get()), buf, fmt.size, static_cast<off_t>(n) * fmt.size) != fmt.size) {
    pw_event("writenode: CAN'T WRITE INDEX FILE, node %d", n);
    return pw_write_failed;
  }
  if (undo.active) pw_fault_point("index-write");
  if (caching()) {
    cache.put(n, node);
    if (n == count) cache.count = count + 1;
  }
  return result;
}

int pwnode_count() {
  if (!index_file) return pw_no_index;
  if (caching() && cache.count >= 0) return cache.count;
  int count = file_nodes(index_file.get(), *index_format);
  if (caching()) cache.count = count;
  return count;
}

bool pw_index_wide() { return index_file && index_format->wide; }

int pw_index_capacity() {
  if (index_file) return index_format->highest;
  file_ptr f(fopen(conf.paths.index.c_str(), "rb"));
  if (!f) return pw_no_index;
  return format_of(f.get()).highest;
}

bool newindex(bool wide) {
  file_ptr f(fopen(conf.paths.index.c_str(), "wb"));
  if (!f) return false;
  uint8_t root[pwnode_wide_size] = {};
  if (wide) encode_pwnode_wide(0, pwnode{}, root);
  size_t size = wide ? pwnode_wide_size : pwnode_size;
  bool ok = fwrite(root, 1, size, f.get()) == size;
  // A journal of the old index would roll the new one back into the old.
  if (ok) unlink(index_undo_path().c_str());
  return fclose(f.release()) == 0 && ok;
}

// ---------------------------------------------------------------------------
// Opening and locking

int openpw(const char* mode) {
  if (index_file) {
    pw_event("pass: pw file already open");
    return 1;
  }
  if (strcmp(mode, "r+b") == 0)
    index_file = open_shared(conf.paths.index, mode);
  else
    index_file = file_ptr(fopen(conf.paths.index.c_str(), mode));
  if (!index_file) {
    if (pw_tool_mode()) return pw_no_index;
    pw_event("openpw: CAN'T OPEN INDEX FILE, %s", conf.paths.index.c_str());
    pw_fatal();
  }
  pwlock();
  // Told under the lock: pwkeep may just have rebuilt the file.
  index_format = &format_of(index_file.get());
  cache.clear();
  // Under the lock a journal is always one whose writer died. A reader
  // holds the lock shared: it takes it alone, for writing, to roll back.
  if (undo_pending()) {
    if (strcmp(mode, "r+b") != 0) {
      closepw();
      index_file = open_shared(conf.paths.index, "r+b");
      if (!index_file) {
        if (pw_tool_mode()) return pw_no_index;
        pw_event("openpw: CAN'T OPEN INDEX FILE, %s", conf.paths.index.c_str());
        pw_fatal();
      }
      pwlock();
    }
    roll_back();
    index_format = &format_of(index_file.get());
    cache.clear();
  }
  return 0;
}

int pw_index_settle() {
  if (index_file || !undo_pending()) return 0;  // an open index was settled when it was opened
  if (openpw("r+b") != 0) return -1;
  closepw();
  return undo_pending() ? -1 : 1;
}

std::string index_undo_path() { return conf.paths.index + ".undo"; }

void closepw() {
  pwunlock();
  index_file.reset();
  lock_depth = 0;
  cache.clear();
}

void pwlock() {
  if (!index_file) {
    notice("pwlock - it wasn't open\n");
    index_file = open_shared(conf.paths.index, "r+b");
    if (!index_file) {
      if (pw_tool_mode()) return;
      pw_event("openpw: CAN'T OPEN INDEX FILE, %s", conf.paths.index.c_str());
      pw_fatal();
    }
    index_format = &format_of(index_file.get());
  }
  if (lock_depth++ == 0 && !pw_tool_mode()) lock_file(index_file.get());
}

void pwunlock() {
  if (lock_depth == 0) return;
  if (--lock_depth == 0 && !pw_tool_mode() && index_file) unlock_file(index_file.get());
}

bool pw_index_open() { return static_cast<bool>(index_file); }

// ---------------------------------------------------------------------------
// Find, add, delete

int findpw(std::string& name) {
  lower_case(name);
  if (!usable_key(name)) return 0;
  // A lookup changes nothing: it shares the index with the other readers.
  index_session session("rb");
  if (session.failed()) return session.status;
  search_result at;
  int r = search(name, false, at);
  if (r < 0) return r;
  return at.found ? at.node.data[at.slot] : 0;
}

int addpw(std::string& name, int recno) {
  lower_case(name);
  if (!usable_key(name)) {
    pw_error("addpw: PW key unusable, %s", name.c_str());
    return pw_bad_key;
  }
  index_session session("r+b");
  if (session.failed()) return session.status;
  if (recno < 1 || recno > index_format->highest) {
    pw_error("addpw: record number %d out of range, %s", recno, name.c_str());
    return pw_bad_key;
  }
  update_scope update;
  search_result at;
  int r = search(name, true, at);
  if (r < 0) return r;
  if (at.found) {
    pw_error("addpw: PW key already exists, %s", name.c_str());
    return pw_key_exists;
  }
  if (pwnode_leaves(at.node) >= pwnode_slots - 1) {
    pw_event("PW file corrupt (impossible split)");
    return pw_impossible_split;
  }
  std::string_view key = name;
  if ((r = insert_into(at.node, &key, 0, recno)) < 0) return r;
  return write_checked(at.node_no, at.node);
}

int deletepw(std::string& name) {
  lower_case(name);
  search_result at;
  if (usable_key(name)) {
    index_session session("r+b");
    if (session.failed()) return session.status;
    update_scope update;
    int r = search(name, false, at);
    if (r < 0) return r;
    if (at.found) {
      if ((r = delete_at(at.node_no, at.node, at.slot, 0)) < 0) return r;
      return at.node_no;
    }
  }
  pw_error("deletepw: PW key not found, %s", name.c_str());
  return pw_key_not_found;
}

// ---------------------------------------------------------------------------
// Walk

namespace {

struct walker {
  const pw_key_visitor& visit;
  file_ptr file;
  const node_format* fmt = &classic_format;
  std::vector<bool> seen;
  std::vector<std::pair<std::string, int>> batch;
  int stop = 0;  // non-zero visitor result, or a negative result code

  // The nodes are read under a shared lock, so that no node is read half
  // way through another node's split.
  int open() {
    // A tree left half-updated is rolled back before it is walked.
    if (!index_file && undo_pending() && openpw("r+b") == 0) closepw();
    file = file_ptr(fopen(conf.paths.index.c_str(), "rb"));
    if (file) {
      if (!pw_tool_mode()) lock_file(file.get());
      fmt = &format_of(file.get());
      return 0;
    }
    if (pw_tool_mode()) return pw_no_index;
    pw_event("openpw: CAN'T OPEN INDEX FILE, %s", conf.paths.index.c_str());
    pw_fatal();
  }

  // The index is closed while the visitors run, so they may use it.
  int flush() {
    if (!pw_tool_mode()) unlock_file(file.get());
    file.reset();
    for (auto& [key, recno] : batch) {
      int r = visit(key, recno);
      if (r != 0) {
        batch.clear();
        return r;
      }
    }
    batch.clear();
    return open();
  }

  // Nodes are visited once each, so a damaged tree cannot make the walk
  // loop or multiply.
  int node(int n) {
    pwnode here;
    if (n < 0 || n > fmt->highest) return read_node_from(nullptr, *fmt, n, here);
    if (static_cast<size_t>(n) >= seen.size()) seen.resize(n + 1);
    if (seen[n]) return 0;
    seen[n] = true;
    int r = read_node_from(file.get(), *fmt, n, here);
    if (r < 0) return r;
    int k = pwnode_leaves(here);
    for (int i = 0; i <= k; ++i) {
      if (i >= 1) {
        batch.emplace_back(std::string(key_of(here, i)), here.data[i]);
        if (batch.size() == 16 && (r = flush()) != 0) return r;
      }
      if (here.son[i] && (r = node(here.son[i])) != 0) return r;
    }
    return 0;
  }
};

}  // namespace

int walkpw_keys(const pw_key_visitor& visit) {
  walker w{visit, nullptr, &classic_format, {}, {}, 0};
  int r = w.open();
  if (r != 0) return r;
  r = w.node(0);
  if (r == 0 && !w.batch.empty()) r = w.flush();
  return r;
}

int walkpw(const pw_visitor& visit) {
  return walkpw_keys([&](const std::string&, int recno) {
    pwrec_ptr rec = loadpw(recno);
    if (!rec) return 0;
    int r = visit(*rec);
    freepw(std::move(rec));
    return r;
  });
}
