// The static file: finding it, reading it into the settings, and the
// start-up processing that derives paths and values from it.
//
// The key table below is the whole vocabulary of the file, one row per key
// in the documented order. Defaults are written as they would be written in
// the file and stored through the same conversion as a value read from it.

#include <strings.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "platform/file_names.h"
#include "platform/file_share.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "platform/text.h"

// The settings of the installation. One process serves one call, and
// the static file is read once at its start, so they are process-wide.
settings conf;

namespace {

enum class key_kind { string, number, list, number_list, colours };

// A row names its field through a small accessor, so one table can hold
// fields of every kind.
using field_of = void* (*)(settings&);
// A captureless lambda converts to the plain function pointer field_of, so each row returns the
// address of its own member of the settings passed in and store writes through it after casting to
// the type its kind implies.
#define FIELD(member) [](settings& s) -> void* { return &s.member; }

// One row of the vocabulary: the key's spelling, how its text is converted, whether the file must
// give it, whether it is rejected, its default text and the field it fills.
struct static_key {
  const char* name;
  key_kind kind;
  // Only the file's own lines count: read_static_file ends the program when a required key is
  // absent, even one with a default such as node.
  bool required;
  // apply_key ends the program when the file gives an obsolete key; these rows carry no field, so
  // store ignores them.
  bool obsolete;
  const char* default_value;  // nullptr: empty text, no list
  field_of field;             // nullptr for obsolete and unused keys
};

using K = key_kind;
// Named flags keep the required and obsolete columns of the table readable.
constexpr bool REQ = true, OBS = true, no = false;

// clang-format off
const static_key static_table[] = {
    {"alias",       K::list,        no,  no, nullptr,  FIELD(alias)},
    {"alter",       K::list,        no,  no, nullptr,  FIELD(alter)},
    {"answer",      K::string,      no,  no, "AT A",   FIELD(answer)},
    {"ask",         K::list,        no,  no, nullptr,  FIELD(ask)},
    {"auto-ata",    K::string,      no,  no, nullptr,  FIELD(auto_ata)},
    {"auto-login",  K::string,      no,  no, nullptr,  FIELD(auto_login)},
    {"backbone",    K::string,      no,  no, nullptr,  FIELD(backbone)},
    {"bar",         K::string,      no,  no, "%! %c %A (%W) <%a> %@ %# %?", FIELD(bar)},
    {"beeps",       K::number,      no,  no, "1",      FIELD(beeps)},
    {"bin",         K::string,      no,  no, nullptr,  FIELD(bin)},
    {"boardname",   K::string,      no,  no, "%B",     FIELD(boardname)},
    {"buflines",    K::number,      no,  no, "256",    FIELD(buflines)},
    {"calls",       K::number_list, no,  no, "9 9 9 9 9 9 9 9 9 9", FIELD(calls)},
    {"channel",     K::string,      no,  no, nullptr,  FIELD(channel)},
    {"charsize",    K::number,      no,  no, "7",      FIELD(charsize)},
    {"chat_ok",     K::number,      no,  no, "10",     FIELD(chat_ok)},
    {"ch_level",    K::number,      no,  no, "10",     FIELD(ch_level)},
    {"ch_name",     K::number,      no,  no, "10",     FIELD(ch_name)},
    {"ch_rank",     K::number,      no,  no, "10",     FIELD(ch_rank)},
    {"clock",       K::number,      no,  no, "12",     FIELD(clock)},
    {"colors",      K::colours,     no,  no, "7 15 112", FIELD(colors)},
    {"comment",     K::string,      no,  no, nullptr,  FIELD(comment)},
    {"cookie_ok",   K::number,      no,  no, "10",     FIELD(cookie_ok)},
    {"cron",        K::number,      no,  no, "20",     FIELD(cron)},
    {"debug",       K::list,        no,  no, nullptr,  FIELD(debug)},
    {"device",      K::number,      no,  no, "1",      FIELD(device)},
    {"disable",     K::list,        no,  no, nullptr,  FIELD(disable)},
    {"disks",       K::list,        no,  no, nullptr,  FIELD(disks)},
    {"DL_slow",     K::number,      no,  no, "300",    FIELD(dl_slow)},
    {"driver",      K::string,      no,  no, nullptr,  FIELD(driver)},
    {"echo",        K::list,        no,  no, nullptr,  FIELD(echo)},
    {"error",       K::string,      no,  no, "Monkey + Typewriter = %i.%|", FIELD(error)},
    {"exit",        K::number,      no,  no, "0",      FIELD(exit)},
    {"fail",        K::number,      no,  no, "100",    FIELD(fail)},
    {"fax",         K::string,      no,  no, "FAX",    FIELD(fax)},
    {"files",       K::string,      no,  no, nullptr,  FIELD(files)},
    {"fileinfo",    K::string,      no,  no, "@files", FIELD(fileinfo)},
    {"fileprom",    K::string,      no,  no, "(>",     FIELD(fileprom)},
    {"finger_ok",   K::number,      no,  no, "-10",    FIELD(finger_ok)},
    {"forums",      K::list,        REQ, no, nullptr,  FIELD(forums)},
    {"general",     K::string,      no,  no, nullptr,  FIELD(general)},
    {"gratis",      K::number,      no,  no, "50",     FIELD(gratis)},
    {"ignore",      K::list,        no,  no, nullptr,  FIELD(ignore)},
    {"initialize",  K::string,      no,  no, nullptr,  FIELD(initialize)},
    {"journal_ok",  K::number,      no,  no, "10",     FIELD(journal_ok)},
    {"listmail",    K::string,      no,  no, nullptr,  FIELD(listmail)},
    {"locked",      K::number,      no,  no, "0",      FIELD(locked)},
    {"logger",      K::string,      no,  no, nullptr,  FIELD(logger)},
    {"login",       K::string,      no,  no, "%|Login or NEW: ", FIELD(login)},
    {"mail",        K::string,      no,  no, "%A (%W)", FIELD(mail)},
    {"mails",       K::number_list, no,  no, "3 5 5 8 8 8 8 8 8 8", FIELD(mails)},
    {"mail_ok",     K::number,      no,  no, "10",     FIELD(mail_ok)},
    {"maxfiles",    K::number,      no,  no, "0",      FIELD(maxfiles)},
    {"maxquote",    K::number,      no,  no, "150",    FIELD(maxquote)},
    {"multitask",   K::list,        no,  no, nullptr,  FIELD(multitask)},
    {"netmail",     K::string,      no,  no, "%A@%n (%W)", FIELD(netmail)},
    {"netmail_ok",  K::number,      no,  no, "10",     FIELD(netmail_ok)},
    {"netnews",     K::string,      no,  no, "%A@%n (%W)", FIELD(netnews)},
    {"new",         K::list,        no,  no, nullptr,  FIELD(new_words)},
    {"news",        K::string,      no,  no, "%A (%W)", FIELD(news)},
    {"newscan",     K::string,      no,  no, "^Qs>^ ", FIELD(newscan)},
    {"newscan_end", K::string,      no,  no, "^Qs>^ Post here? ", FIELD(newscan_end)},
    {"nntp",        K::string,      no,  no, nullptr,  FIELD(nntp)},
    {"node",        K::string,      REQ, no, "unknown", FIELD(node)},
    {"numlist",     K::number,      no,  no, "20",     FIELD(numlist)},
    {"offhook",     K::string,      no,  no, nullptr,  FIELD(offhook)},
    {"organ",       K::string,      no,  no, nullptr,  FIELD(organ)},
    {"outbox",      K::string,      no,  no, nullptr,  FIELD(outbox)},
    {"pathwidth",   K::number,      no,  no, "8",      FIELD(pathwidth)},
    {"plan_ok",     K::number,      no,  no, "10",     FIELD(plan_ok)},
    {"poof_ok",     K::number,      no,  no, "10",     FIELD(poof_ok)},
    {"posts",       K::number_list, no,  no, "0 3 3 3 3 4 4 5 6 9", FIELD(posts)},
    {"prompt",      K::string,      no,  no, "%B%|%T (?=help!) -> ", FIELD(prompt)},
    {"queued",      K::number,      no,  no, "-1",     FIELD(queued)},
    {"quit",        K::number,      no,  no, "80",     FIELD(quit)},
    {"quote",       K::string,      no,  no, ">",      FIELD(quote)},
    {"ratios",      K::number_list, no,  no, "8 8 8 8 8 8 8 8 8 8", FIELD(ratios)},
    {"replyto",     K::string,      no,  no, nullptr,  FIELD(replyto)},
    {"scan",        K::string,      no,  no, "[^RET^] %[-%], ^Q^uit: ", FIELD(scan)},
    {"scan_end",    K::string,      no,  no, "^P^ost, ^T^itles, [%[-%]] ^Q^uit: ", FIELD(scan_end)},
    {"slow",        K::number,      no,  no, "300",    FIELD(slow)},
    {"speed",       K::number,      no,  no, "2400",   FIELD(speed)},
    {"spool",       K::string,      no,  no, nullptr,  FIELD(spool)},
    {"timeout",     K::number,      no,  no, "450",    FIELD(timeout)},
    {"times",       K::number_list, no,  no, "45 50 55 60 65 70 75 80 85 90", FIELD(times)},
    {"timezone",    K::string,      no,  no, "GMT 0 GMT", FIELD(timezone)},
    {"UL_slow",     K::number,      no,  no, "300",    FIELD(ul_slow)},
    {"uploads",     K::string,      no,  no, nullptr,  FIELD(uploads)},
    {"user",        K::string,      REQ, no, nullptr,  FIELD(user)},
    {"uucpfrom",    K::string,      no,  no, "%A",     FIELD(uucpfrom)},
    {"uucpname",    K::string,      no,  no, "unknown", FIELD(uucpname)},
    {"video",       K::list,        no,  no, nullptr,  FIELD(video)},
    {"kobble",      K::string,      REQ, no, nullptr,  FIELD(kobble)},
    {"wordwrap",    K::number,      no,  no, "72",     FIELD(wordwrap)},
    {"files_ok",    K::number,      no,  OBS, nullptr, nullptr},
    {"level",       K::number,      no,  OBS, nullptr, nullptr},
    {"main_board",  K::number,      no,  OBS, nullptr, nullptr},
    {"paths",       K::number,      no,  OBS, nullptr, nullptr},
};
// clang-format on
#undef FIELD

// Rows are counted at compile time; given is sized by this count, and key_given and the required
// check index both by the same row position.
constexpr int key_count = sizeof static_table / sizeof static_table[0];
// Which keys the file that was read gave (key_given).
std::array<bool, key_count> given{};

// A list holds at most this many words; the rest of a longer value is dropped.
constexpr size_t max_list_words = 63;

// Converts one text into the field of one row; a null value is taken as empty text, so a key with
// no default gets an empty string, 0, an empty list or all-zero numbers and colours.
void store(const static_key& key, const char* value) {
  if (!key.field) return;
  void* f = key.field(conf);
  std::string text = value ? value : "";
  switch (key.kind) {
    case K::string: *static_cast<std::string*>(f) = text; break;
    case K::number: *static_cast<int*>(f) = parse_number16(text); break;
    case K::list: {
      word_list words = split_words(text);
      // Words past the 63rd are dropped, not reported.
      if (words.size() > max_list_words) words.resize(max_list_words);
      *static_cast<word_list*>(f) = std::move(words);
      break;
    }
    case K::number_list: {
      word_list words = split_words(text);
      number_list numbers{};
      // Fills the fixed array from the words in order; missing entries stay 0 and extra words are
      // ignored, so "3 5" sets the first two numbers and zeroes the rest.
      for (size_t i = 0; i < numbers.size() && i < words.size(); ++i) numbers[i] = parse_number16(words[i]);
      *static_cast<number_list*>(f) = numbers;
      break;
    }
    case K::colours: {
      word_list words = split_words(text);
      int v[3] = {0, 0, 0};
      // Takes at most three words, so the default "7 15 112" gives a triple of 7, 15 and 112;
      // absent words stay 0.
      for (size_t i = 0; i < 3 && i < words.size(); ++i) v[i] = parse_number16(words[i]);
      *static_cast<colour_triple*>(f) = colour_triple{v[0], v[1], v[2]};
      break;
    }
  }
}

// Looks a key up by name, ignoring case, and reports its row position through index when index is
// not null; an empty or unknown name gives nullptr.
const static_key* find_key(const std::string& name, int* index) {
  if (name.empty()) return nullptr;
  // The first letter rules out most keys without a full comparison (keys
  // are ASCII: a letter's case is one bit).
  const auto folded = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) | 0x20u); };
  // For a letter, OR-ing 0x20 makes upper and lower case equal, so "DL_slow" and "dl_slow" pass
  // this quick test together.
  unsigned first = folded(name[0]);
  for (int i = 0; i < key_count; ++i) {
    if (folded(static_table[i].name[0]) != first) continue;
    // The full case-blind comparison decides; the first-letter test only skips rows early, so a
    // non-letter that folds onto another character is still rejected here.
    if (strcasecmp(static_table[i].name, name.c_str()) == 0) {
      if (index) *index = i;
      return &static_table[i];
    }
  }
  return nullptr;
}

// One key of the file. An obsolete key ends the program.
void apply_key(const std::string& key, const std::string& value) {
  int index = 0;
  const static_key* row = find_key(key, &index);
  // A key the table does not know is ignored without a notice.
  if (!row) return;
  // Marked before the obsolete test; a key given twice stays marked and its later value replaces
  // the earlier one.
  given[index] = true;
  if (row->obsolete) {
    notice("kobble -- obsolete STATIC parameter: %s\n", key.c_str());
    // Exits with the fail code as far as the file has set it so far, or the default 100 if fail
    // has not yet appeared.
    end_program(conf.fail);
  }
  store(*row, value.c_str());
  // Keeps the process-wide exit code in step with fail the moment that key is read, so any later
  // failure during reading uses the new code.
  if (strcasecmp(row->name, "fail") == 0) fail_exit_code = conf.fail;
  // Records that the key appeared at all, even with an empty value, which an empty auto_login
  // string alone could not show.
  if (strcasecmp(row->name, "auto-login") == 0) conf.auto_login_set = true;
}

}  // namespace

// Calls each once per key line, in file order; returns false only when the file cannot be opened,
// leaving errno as the open left it.
bool read_static_lines(const std::string& path, const static_line_handler& each) {
  file_ptr f = open_file(path, "r");
  if (!f) return false;
  // Lines are read in pieces of at most 511 characters; a longer line is
  // taken as several lines.
  char buf[512];
  // A piece cut at 511 characters is parsed again as a line of its own, so its tail may be taken
  // as a separate key.
  while (fgets(buf, sizeof buf, f.get())) {
    std::string line = buf;
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();
    // Trailing spaces, the newline and other control characters have already been removed; a line
    // opening with a comment sign or with blank space is skipped whole.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == ' ' || line[0] == '\t') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // The key ends at the first blank before the colon, so "node x: alpha beta" gives the key
    // "node" and the value "alpha beta".
    key = key.substr(0, key.find_first_of(" \t"));
    size_t start = line.find_first_not_of(" \t", colon + 1);
    // A line with nothing after the colon but blanks passes an empty value.
    each(key, start == std::string::npos ? "" : line.substr(start));
  }
  return true;
}

int static_key_count() { return key_count; }

// False both for an unknown name and for a known key the file did not give.
bool key_given(const std::string& key) {
  int index = 0;
  return find_key(key, &index) && given[index];
}

// Case-blind membership test over a word list; an empty list gives false.
bool list_has(const word_list& list, const std::string& word) {
  for (const auto& w : list)
    if (strcasecmp(w.c_str(), word.c_str()) == 0) return true;
  return false;
}

int parse_number16(const std::string& text) {
  const char* p = text.c_str();
  bool negative = false;
  // At most one leading sign is taken; parsing then stops at the first non-digit, so "12abc" gives
  // 12 and "" or "abc" give 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Each step keeps only the low 16 bits, so "70000" ends as 70000 - 65536 = 4464 and a long run
  // of digits cannot overflow.
  long value = 0;
  while (*p >= '0' && *p <= '9') value = (value * 10 + (*p++ - '0')) & 0xFFFF;
  if (negative) value = -value;
  // The low 16 bits are read as a signed value: "40000" gives -25536, and "-10" becomes 65526
  // after masking, which is read back as -10.
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

std::string find_static_file() {
  // KOBBLE, when set, is used as it stands without checking that the file exists.
  if (const char* env = getenv("KOBBLE")) return env;
  // No call has been answered while the file is read, so the line is the console.
  if (file_exists("/etc/kobble.con")) return "/etc/kobble.con";
  return "/etc/kobble";
}

void read_static_file(const std::string& path) {
  // Starting from fresh settings and an empty given array lets a second call behave exactly like
  // the first.
  conf = settings{};
  given.fill(false);
  // Defaults go through store, the same conversion as file values, so "-1" for queued becomes -1
  // and list defaults are split into words.
  for (const auto& row : static_table) store(row, row.default_value);
  // Set before reading so that a read failure exits with the default fail code of 100.
  fail_exit_code = conf.fail;

  if (!read_static_lines(path, apply_key)) {
    // Name what was tried, and why it failed, before the standard advice.
    int err = errno;
    // errno is taken before any notice is written, since writing a notice may change it.
    if (getenv("KOBBLE"))
      notice("kobble -- cannot read the static file %s (named by KOBBLE): %s\n", path.c_str(), strerror(err));
    else
      notice("kobble -- KOBBLE is not set, and neither /etc/kobble.con nor /etc/kobble can be read: %s\n",
             strerror(err));
    notice("Environment variable KOBBLE must point to configuration file\n");
    end_program(conf.fail);
  }

  bool missing = false;
  // Every missing required key is named before the program ends, so one run reports them all.
  for (int i = 0; i < key_count; ++i) {
    if (static_table[i].required && !given[i]) {
      notice("kobble -- required item \"%s\" not set in STATIC file\n", static_table[i].name);
      missing = true;
    }
  }
  if (missing) end_program(conf.fail);
}

// Fills every system path from the kobble key: with kobble "/bbs", admin is "/bbs/admin" and
// callers "/bbs/admin/callers".
void derive_paths() {
  system_paths& p = conf.paths;
  const std::string& r = conf.kobble;
  p.admin = r + "/admin";
  p.system = r + "/system";
  p.text = r + "/text";
  p.menus = r + "/menus";
  p.words = r + "/words";
  p.help = r + "/help";
  p.info = r + "/info";
  p.extern_dir = r + "/extern";
  p.vote = r + "/vote";
  // The second-level paths are built from admin and system, so those two must already be assigned
  // above.
  p.callers = p.admin + "/callers";
  p.cookies = p.system + "/cookies";
  p.data = p.system + "/data";
  p.dirs = p.system + "/dirs";
  p.index = p.admin + "/index";
  p.journal = p.system + "/journal";
  p.password = p.admin + "/password";
  p.requests = p.admin + "/requests";
}

void derive_settings() {
  // Each flag is set when its word appears in the debug list in any case, for example "debug:
  // Modem nntp" sets the modem and nntp flags.
  conf.debug_modem = list_has(conf.debug, "modem");
  conf.debug_extern = list_has(conf.debug, "extern");
  conf.debug_nntp = list_has(conf.debug, "nntp");
  conf.debug_tcp = list_has(conf.debug, "tcp");

  // Paths are derived here, after the file has been read, because they depend on the kobble value.
  derive_paths();
  const system_paths& p = conf.paths;

  // The first of the three startup files found missing ends the program; the later ones are not
  // checked.
  for (const std::string* path : {&p.data, &p.password, &p.index}) {
    if (!file_exists(*path)) {
      notice("Cannot locate startup files -- check configuration\n");
      notice("or file protections of 'KOBBLE' directory in static file.\n\n");
      notice("File in question -- %s\n", path->c_str());
      end_program(conf.fail);
    }
  }

  // The queued default of -1 means "same as exit", so with both defaults queued becomes 0.
  if (conf.queued < 0) conf.queued = conf.exit;
  if (conf.bin.empty()) conf.bin = conf.kobble + "/bin";
  if (conf.outbox.empty()) conf.outbox = conf.spool + "/outbox";
  // Only a charsize of exactly 8 allows the full byte; the default 7, or any other value, keeps 7
  // bits.
  conf.input_mask = conf.charsize == 8 ? 255 : 127;

  // The timezone text is standard name, hour offset, summer name; "EST -5 EDT" gives EST, -5 and
  // EDT, and a single word serves as both names with an offset of 0.
  word_list zone = split_words(conf.timezone);
  conf.zone_name = zone.size() > 0 ? zone[0] : "GMT";
  conf.zone_hours = zone.size() > 1 ? parse_number16(zone[1]) : 0;
  conf.summer_zone = zone.size() > 2 ? zone[2] : conf.zone_name;
}
