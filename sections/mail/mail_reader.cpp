// The mail reader and the sending dialogue.
//
// The reader holds one open mailbox handle from start to quit or folder
// switch; files are opened only inside single operations, so other nodes
// deliver freely while a caller reads. Marks live in the handle until the
// mailbox is closed, which purges them; a call that drops in between
// leaves the mailbox as it was.
#include "sections/mail/mail_reader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <vector>

#include "accounts/pwfile.h"
#include "base/call_state.h"
#include "base/log.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/headers.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/text_file.h"
#include "platform/text.h"
#include "sections/files/files.h"
#include "sections/mail/address.h"
#include "sections/mail/delivery.h"
#include "sections/mail/mail.h"
#include "sections/mail/mailbox.h"
#include "sections/mail/send.h"
#include "sections/news/article_store.h"
#include "sections/news/post.h"
#include "sections/user_commands.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"
#include "term/topics.h"
#include "users/admin.h"
#include "users/login.h"

namespace {

// The reader's current folder; "mailbox" at the start of each call.
std::string mail_folder = "mailbox";
// The flag is kept only so that per_call_state runs during static initialization; nothing reads
// it.
const bool mail_folder_resets = per_call_state(mail_folder);

// Line limit for the header and alias scans. Each scan skips any piece that does not start a line,
// so the tail of an overlong line is never parsed as a header.
constexpr size_t header_line_max = 511;
// An alias definition is cut to this many characters.
constexpr size_t personal_alias_max = 250;
// Default listings show only the newest letters. For example, with 40 letters the listing starts
// at 40 - 15 + 1 = 26, and with 10 letters max(1, -4) gives 1.
constexpr long list_tail = 15;

// Case-insensitive prefix test, so command words can be abbreviated or lowercased: "do" and
// "DOWNLOAD" both begin with "DO".
bool word_begins(const std::string& word, const char* prefix) {
  return strncasecmp(word.c_str(), prefix, strlen(prefix)) == 0;
}

// False when nobody is logged in. Otherwise owner is compared with the caller's login, ignoring
// case.
bool is_caller(const std::string& owner) { return call.cur_user && same_nocase(owner, caller_login()); }

// The reader's state for one mailbox.
struct reading {
  // Reopened on every operation through share_mail or solo_mail. Between operations it keeps only
  // the paths, the count and the marks.
  mbox box;
  // Whose mailbox is read; it may be another account, such as "system".
  std::string owner;
  // Number of the current letter. A listing sets it to one before the first listed letter, so it
  // can be 0, and N then shows that first letter.
  long position = 0;
  bool shown = false;  // a letter has been displayed
  // Only the caller's own main mailbox updates the stored last-mail count on close. Folders and
  // other accounts' mail leave it alone.
  bool own_main() const { return is_caller(owner) && same_nocase(box.folder, "mailbox"); }
};

// --- file names a caller gives ---

bool is_device(const std::string& path) {
  // stat follows links, so a link to a character device counts as a device.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The files section's file-name rule, and whether the name is a device
// (a terminal or a printer, allowed in sysop mode).
bool filename_ok(const std::string& name, const std::string& dir, bool* device) {
  if (!check_filename(name)) return false;
  *device = is_device(name[0] == '/' ? name : dir + "/" + name) || is_device("/dev/" + name);
  return true;
}

// --- listing ---

struct letter_headers {
  // chosen holds the value of the one header picked for the listing column, when a header was
  // picked.
  std::string date, from, subject, chosen;
};

// The header lines of the letter at offset, up to the first empty line, a
// separator line or the end of the file.
letter_headers scan_headers(FILE* f, long offset, header_id chosen) {
  letter_headers h;
  // A failed seek answers empty fields, so the listing row prints blank.
  if (fseek(f, offset, SEEK_SET) != 0) return h;
  line_reader reader(f, header_line_max);
  std::string line;
  // Answers the value after "Name: ", cut to header_file_max, or the marker "\x01" when the line
  // is another header. This keeps an absent header apart from an empty one: "Subject:" alone gives
  // "", while "Subject: hi" gives "hi".
  auto value_of = [&](const char* name) -> std::string {
    size_t n = strlen(name);
    if (line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':')
      return line.substr(std::min(line.size(), n + 2), header_file_max);
    return "\x01";
  };
  while (reader.next(line)) {
    if (!reader.starts_line) continue;
    if (line.empty() || line[0] == '\1') break;
    // Only the first "From " line counts, and only while no From: header has been seen. Its second
    // word is the sender. The date is the 24 characters starting 13 before the first colon, taken
    // only when that colon lies at index 13 or later.
    if (h.from.empty() && strncasecmp(line.c_str(), "From ", 5) == 0) {
      std::string s = line.substr(5);
      h.from = s.substr(0, s.find(' '));
      size_t colon = line.find(':');
      if (colon != std::string::npos && colon >= 13) h.date = line.substr(colon - 13, 24);
      continue;
    }
    std::string v;
    // Headers found later overwrite earlier values, so Date: and From: headers take precedence
    // over what the "From " line gave.
    if ((v = value_of("Date")) != "\x01") h.date = v;
    if ((v = value_of("From")) != "\x01") h.from = v;
    if ((v = value_of("Subject")) != "\x01") h.subject = v;
    if (chosen != h_none && (v = value_of(header_defs[chosen].name)) != "\x01") h.chosen = v;
  }
  return h;
}

// The "L" command: the position becomes the letter before the first listed.
void list_letters(reading& r, const std::string& arguments) {
  mbox& m = r.box;
  std::vector<std::string> words = split_words(arguments);
  long n = 0;
  bool all = false;
  std::string header_name;
  size_t w = 0;
  // A leading number chooses the first letter. "ALL" may follow it, and the next word names a
  // header, with anything from a colon on dropped ("Organization:" becomes "Organization").
  if (w < words.size() && isdigit(static_cast<unsigned char>(words[w][0]))) n = atol(words[w++].c_str());
  if (w < words.size() && same_nocase(words[w], "ALL")) {
    all = true;
    ++w;
  }
  if (w < words.size()) header_name = words[w].substr(0, words[w].find(':'));
  // With no header named, the configured default applies. If that is empty too, the sender and
  // subject columns are used.
  if (header_name.empty()) header_name = conf.listmail;
  header_id chosen = header_name.empty() ? h_none : find_header(header_name);

  long first;
  // Cases are tried in order. A number in range wins, then ALL, then a folder, then another
  // account's mail; only the caller's own main mailbox looks at the stored count. For example,
  // with 40 letters and a stored count of 32, the listing starts at 33 with the LIST ALL hint.
  // With a stored count of 40 or more, it shows the last 15.
  if (n >= 1 && n <= m.count) {
    first = n;
  } else if (all) {
    first = 1;
  } else if (!same_nocase(m.folder, "mailbox")) {
    term_printf("[ Folder %s contains %ld letters ]\n\n", m.folder.c_str(), m.count);
    first = std::max(1L, m.count - list_tail + 1);
  } else if (!is_caller(r.owner)) {
    term_printf("[ Mail for <%s@%s> ]\n\n", r.owner.c_str(), conf.node.c_str());
    first = std::max(1L, m.count - list_tail + 1);
  } else if (call.cur_user->pw_last_mail >= m.count) {
    first = std::max(1L, m.count - list_tail + 1);
    long shown = m.count - first + 1;
    term_printf("[ No new mail - Last ");
    if (shown == 1)
      term_printf("letter");
    else
      term_printf("%ld letters", shown);
    term_printf(" shown ]\n\n");
  } else {
    long last = call.cur_user->pw_last_mail;
    if (last != 0) term_printf("[ type LIST ALL to see all letters ]\n\n");
    first = last + 1;
  }
  // Set before the hold is taken, so the position changes even when the mailbox cannot be opened.
  r.position = first - 1;
  // The listing runs under a read hold, so other nodes' deliveries wait until mbox_release.
  if (!share_mail(m)) return;
  off_t size = 0;
  struct stat st {};
  // The data file size lets an entry whose offset lies past the end stop the listing instead of
  // reading elsewhere.
  if (fstat(fileno(m.data_file.get()), &st) == 0) size = st.st_size;
  for (long k = first; k <= m.count; ++k) {
    mail_entry e;
    if (!get_entry(m, k, e)) break;
    if (e.offset < 0 || e.offset > size) {
      term_printf("Folder is probably corrupt\n");
      break;
    }
    letter_headers h = scan_headers(m.data_file.get(), e.offset, chosen);
    // x marks a letter that will be purged on close.
    char mark = is_marked(m, k) ? 'x' : '-';
    std::string date = short_date(h.date);
    int stop;
    if (chosen != h_none)
      stop = term_printf("%3ld   %9.9s %c %.60s\n", k, date.c_str(), mark, h.chosen.c_str());
    else
      stop = term_printf("%3ld   %9.9s %c ( %-20.20s )  %.34s\n", k, date.c_str(), mark, h.from.c_str(),
                         h.subject.c_str());
    // A nonzero answer from term_printf ends the listing early.
    if (stop) break;
  }
  mbox_release(m);
}

// --- folders ---

void folder_list(const std::string& owner, const std::string& current) {
  term_printf("\nCurrent folder is: %s\n\n", current.c_str());
  term_printf("Folder      Letters    Bytes      Last modified\n");
  term_printf("----------  ---------  ---------  ---------------------\n");
  std::string dir = home_dir(owner);
  std::vector<std::string> names;
  // Folders are found through their index files. Every name ending in ".i", in any case, is one
  // folder, and the suffix is dropped.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 2 && same_nocase(name.substr(name.size() - 2), ".i"))
        names.push_back(name.substr(0, name.size() - 2));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    mbox m;
    // mbox_open only stats the index for the count. mbox_info then takes bytes and modification
    // time from the data file, and no hold is taken.
    mbox_open(m, owner, name);
    mbox_info(m);
    if (term_printf("%-10.10s  %-9ld  %-9ld  %s\n", name.c_str(), m.count, m.bytes,
                    format_time(0, m.modified).c_str()))
      break;
  }
}

// Letter count from the index size alone; 0 when the folder does not exist.
long folder_letters(const std::string& owner, const std::string& folder) {
  mbox m;
  return mbox_open(m, owner, folder);
}

// Close as on quit: marks purged, the caller's last-mail count kept.
void close_reading(reading& r) {
  // The stored count becomes the letters that will survive the purge. For example, 12 letters with
  // 3 marked store 9. It is set before mbox_close, which clears the marks.
  if (r.own_main()) call.cur_user->pw_last_mail = static_cast<uint16_t>(std::max(0L, r.box.count - r.box.marked));
  // mbox_close returns its message text rather than printing, so nothing is written until both
  // files are closed.
  term_write(mbox_close(r.box));
}

void quit_reading(reading& r) {
  mbox& m = r.box;
  // The purge-all offer appears only when nothing is marked, the mailbox is the caller's own and
  // it holds letters. Ten or more letters need a second yes.
  if (m.marked == 0 && is_caller(r.owner) && m.count > 0) {
    bool yes = ask_yes("Purge all letters? ");
    if (yes && m.count >= 10) yes = ask_yes("Warning/CONFIRM, purge all %ld? ", m.count);
    // Action 1 sets marks; the letters are removed only by the close below.
    if (yes) mark_letters(m, 1, 1, m.count);
  }
  close_reading(r);
}

// A folder name names a pair of files in the owner's home and nothing else.
bool plain_folder(const std::string& name) {
  // Rejects any slash, backslash or "..", so "../x" and "a/b" never reach a path.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

// The folder named, when it holds letters; otherwise the folder list and
// the question until an answer names one. Empty: stay where you are.
std::string choose_folder(const std::string& owner, const std::string& current, const std::string& name) {
  std::string target = to_lower(name);
  // A folder qualifies only when its index holds at least one letter; an empty or missing folder
  // sends the caller to the list.
  bool found = plain_folder(target) && folder_letters(owner, target) > 0;
  bool show_list = true;
  while (!found) {
    if (show_list) folder_list(owner, current);
    term_input("\nEnter folder name or RETURN to resume: ");
    std::string answer = trim(input_line.text);
    // "?" shows the list again without checking a name.
    show_list = answer == "?";
    if (show_list) continue;
    // Answers shorter than two characters, including RETURN, mean "stay"; the caller then gets "".
    if (answer.size() < 2) return "";
    target = to_lower(answer);
    found = plain_folder(target) && folder_letters(owner, target) > 0;
    if (!found) term_printf("Folder \"%s\" does not exist.\n", target.c_str());
  }
  return target;
}

// "G": true when the reader switches to another folder.
bool go_to_folder(reading& r, const std::string& name) {
  std::string target = choose_folder(r.owner, r.box.folder, name);
  if (target.empty()) return false;
  // The new folder is recorded before the old one closes. mail_command's loop reopens the reader
  // on mail_folder once true is returned.
  mail_folder = target;
  // Marks set in the folder being left are purged now.
  close_reading(r);
  return true;
}

void move_letter(reading& r, const std::string& name_given) {
  std::string name = name_given;
  if (name.empty()) {
    folder_list(r.owner, r.box.folder);
    term_input("\nEnter folder to MOVE message to: ");
    name = trim(input_line.text);
    // An answer under two characters cancels the move.
    if (name.size() < 2) return;
  }
  bool device = false;
  if (name.size() == 1 || name.find_first_of(".\\/*@") != std::string::npos) {
    term_printf("Illegal folder name.\n");
    return;
  }
  // Device names are refused, since a folder must be a file pair in the owner's home.
  if (!filename_ok(name, home_dir(r.owner), &device) || device) return;
  name = to_lower(name);
  mbox target;
  mbox_open(target, r.owner, name);
  // A nonzero result means the append failed and was undone, so the letter stays unmarked.
  if (post_mail(target, current_letter) != 0) return;
  // Only marked here; the letter leaves this mailbox when it is closed.
  mark_letters(r.box, 1, r.position, r.position);
  term_printf("Message %ld moved to %s folder.\n", r.position, name.c_str());
}

void download_letter(reading& r) {
  std::string home = caller_home();
  if (home.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(home, ignored);
  // The name is the first eight characters of the login, a dot and the letter number: "someuser"
  // reading letter 12 gives "someuser.12". "wb" replaces any earlier file of that name.
  std::string path = home + "/" + caller_login().substr(0, 8) + "." + std::to_string(r.position);
  if (append_body(path, current_letter, "wb") != 0) return;
  // X is used when the call has no protocol set.
  char protocol = call.protocol ? call.protocol : 'X';
  if (ask_yes("Download #%ld via %c protocol? ", r.position, protocol)) {
    term_printf("\n");
    download_file(path);
  }
  // The temporary file is removed whether or not the download ran.
  unlink(path.c_str());
}

// --- personal aliases ---

std::string personal_alias(const std::string& destination) {
  // Without a logged-in caller, or without an aliases file in the caller's home, the destination
  // passes through unchanged.
  if (!call.cur_user) return destination;
  file_ptr f = open_text_for_reading(caller_home() + "/aliases", nullptr);
  if (!f) return destination;
  line_reader reader(f.get(), header_line_max);
  std::string line;
  while (reader.next(line)) {
    if (!reader.starts_line) continue;
    // Each line is a name, whitespace, then the definition, and names match ignoring case. The
    // first matching line wins; a name with nothing after it leaves the destination unchanged.
    size_t end = line.find_first_of(" \t");
    if (end == std::string::npos || !same_nocase(line.substr(0, end), destination)) continue;
    size_t def = line.find_first_not_of(" \t", end);
    return def == std::string::npos ? destination : line.substr(def, personal_alias_max);
  }
  return destination;
}

bool any_remote(const std::vector<std::string>& destinations) {
  for (const auto& e : destinations)
    if (is_remote_address(e)) return true;
  return false;
}

// Expands a destination typed for a letter, showing the caller what the
// expansion says.
expansion expand_to_send(const std::string& destination, int mode = addr_send, expansion prior = {}) {
  // The notes carried in with prior were already shown. Erasing that many from the front leaves
  // only the new ones. For example, 2 prior notes plus 1 new note shows just the third.
  size_t shown = prior.notes.size();
  expansion x = expand_destinations(mode, destination, std::move(prior));
  x.notes.erase(x.notes.begin(), x.notes.begin() + static_cast<long>(shown));
  show_expansion(x);
  return x;
}

bool may_send_netmail() {
  // Net mail needs both a level class of at least the configured minimum and the caller's account
  // flag.
  if (call.level_class >= conf.netmail_ok && pwflag(*call.cur_user, "Network mail outside system")) return true;
  term_printf("<..You aren't authorized to send net mail..>\n");
  return false;
}

// Sends one letter to one destination text: expands it (stopping when none
// is valid or net mail is not allowed), checks the letters-sent limit,
// prepares the headers (quoting, replying or new) and asks for Cc, lets the
// caller write the letter and delivers it to every destination.
void send_one(const std::string& typed, int mode, bool headers_ready) {
  // The caller's own alias is applied before the system expansion.
  std::string destination = personal_alias(typed);
  expansion x = expand_to_send(destination);
  // When nothing valid remains, the expansion's notes have already told the caller why.
  if (x.destinations.empty()) return;
  if (any_remote(x.destinations) && !may_send_netmail()) return;
  // The level class is clamped to 0..9 so it always indexes the per-level limit table.
  int level = std::clamp(call.level_class, 0, 9);
  int limit = conf.mails[static_cast<size_t>(level)];
  // Sysop mode bypasses the per-call limit.
  if (!call.sysop_mode && letters_sent >= limit) {
    term_printf("Too much mail sent, Limit %d.\n", limit);
    return;
  }
  if (x.errors > 0) {
    if (!ask_yes("\nSome destinations do not exist. Continue? ")) return;
  } else if (x.destinations.size() > 1) {
    term_printf("Mail has multiple destinations.\n");
  }

  // The editor buffer is emptied so no text from a previous letter carries over.
  linebuffer.in_file = false;
  linebuffer.work_file.clear();
  linebuffer.clear();
  bool prefilled = false;
  if (mode == send_quoting) {
    quote_message(current_letter);
    prefilled = true;
  } else if (mode == send_reply) {
    reply_headers();
  } else if (!headers_ready) {
    clear_headers();
  }
  // To: shows the alias-expanded text, not what the caller typed.
  set_header(h_to, make_to_header(destination));
  ask_headers(conf.ask);
  if (pwflag(*call.cur_user, "Prompt for Cc: when sending mail")) ask_headers({"Cc"});
  // Cc: destinations are added to the same expansion under addr_more, so delivery covers To and Cc
  // together.
  if (!header_value(h_cc).empty()) x = expand_to_send(header_value(h_cc), addr_more, std::move(x));
  // Checked again because Cc: may have added a remote address.
  if (any_remote(x.destinations) && !may_send_netmail()) return;
  // From is emptied before the defaults are filled. The net-mail set is used as soon as any
  // destination is remote.
  set_header(h_from, "");
  fill_default_headers(any_remote(x.destinations) ? &conf.netmail : &conf.mail);
  std::string comment = pw_text(call.cur_user->pw_comment);
  if (!comment.empty() && conf.ch_rank < 10) set_header(h_comments, comment);
  // A letter the caller abandons in the editor is neither signed nor delivered.
  if (!enter_message(true, prefilled)) return;
  append_signature("mailsig");
  deliver_letter(outgoing_letter{take_draft(), false}, x.destinations);
  finish_message_text();
}

// The reply destination: the argument, else Reply-To, else From.
std::string reply_destination(const std::string& argument) {
  if (!argument.empty()) return argument;
  if (!remembered.reply_to.empty()) return remembered.reply_to;
  return remembered.from;
}

// --- the loop ---

}  // namespace

void read_letter(mbox& m, long k) {
  // The display runs under a read hold, which is released before returning.
  if (!share_mail(m)) return;
  term_printf("\n");
  mail_entry e;
  if (!get_entry(m, k, e)) {
    term_printf("Not available\n");
  } else {
    // Records where the letter lies, so forward, quote, move, write and download read it again
    // from the data file.
    current_letter = msgsource{true, m.data_path, e.offset, e.length};
    display_open_message(m.data_path, m.data_file.get(), e.offset);
  }
  // The current number moves even when the entry could not be read.
  m.current = k;
  mbox_release(m);
}

namespace {

void show_letter(reading& r, long k) {
  read_letter(r.box, k);
  r.position = k;
  // Set even when the letter was not available, so later commands still act on this number.
  r.shown = true;
}

bool needs_letter(const reading& r) {
  // Once any letter has been shown this stays true; before that, commands on the current letter
  // are refused.
  if (r.shown) return true;
  term_printf("\nNo Message.\n");
  return false;
}

// "VA" in sysop mode: the profile of the local account that sent the
// current letter.
void edit_sender(const reading&) {
  // Silent expansion of the remembered sender. It must resolve to exactly one local account whose
  // name does not start with |, > or =. strchr also matches the terminating null, so an empty
  // result is refused too.
  std::vector<std::string> found = expand_destinations(addr_silent, remembered.from).destinations;
  if (found.size() != 1 || is_remote_address(found[0]) || strchr("|>=", found[0][0])) return;
  pwrec_ptr sender = getpw(found[0]);
  // The profile is saved only when editlist reports a change.
  if (sender && editlist(*sender, item_list::profile)) savepw(*sender);
}

// quit makes mail_reader answer false. switched makes it answer true, so mail_command reopens on
// the new folder.
enum class step { go_on, quit, switched };

step delete_command(reading& r) {
  long k = r.position;
  // "D 5" toggles letter 5 even before any letter has been shown. A bare D needs a current letter.
  if (input_line.word_count() > 1 && isdigit(static_cast<unsigned char>(input_line.words[1][0]))) {
    k = atol(input_line.words[1].c_str());
  } else if (!needs_letter(r)) {
    return step::go_on;
  }
  // Numbers outside the box, or past the marks sized at open (count plus 50), are ignored
  // silently.
  if (k < 1 || k > r.box.count || k > r.box.mark_limit) return step::go_on;
  // Action 2 toggles the mark, so a second D on the same letter undoes the first.
  mark_letters(r.box, 2, k, k);
  if (is_marked(r.box, k))
    term_printf("Message %ld marked for deletion.\n", k);
  else
    term_printf("Message %ld UN-deleted\n", k);
  return step::go_on;
}

// The command keys, each with the rest of its line in input_line.
std::string second_word() { return input_line.word_count() > 1 ? input_line.words[1] : ""; }
// Compares the command word's start, so "DO" and "DOWNLOAD" both select the download.
bool first_word(const char* prefix) { return word_begins(input_line.words[0], prefix); }

step next_letter(reading& r) {
  // At the last letter, N and an empty line leave the reader through the purge offer.
  if (r.position < r.box.count) {
    show_letter(r, r.position + 1);
    return step::go_on;
  }
  quit_reading(r);
  return step::quit;
}

step back(reading& r) {
  // From letter 1, or from position 0 after a listing, nothing is shown.
  if (r.position > 1)
    show_letter(r, r.position - 1);
  else
    term_printf("\nAt start.\n");
  return step::go_on;
}

// A, V (all headers) and X (rotated): the current letter again.
step again(reading& r) {
  if (!needs_letter(r)) return step::go_on;
  // After a listing the position may lie before the first letter.
  if (r.position < 1) {
    term_printf("\nNo Message.\n");
    return step::go_on;
  }
  char c = input_line.first;
  // In sysop mode "VA" edits the sender's profile first, then shows the letter as V does.
  if (c == 'V' && call.sysop_mode && first_word("VA")) edit_sender(r);
  // V adds 1 and X adds 2 to the display mode before the letter is shown again.
  if (c == 'V') displaymode += 1;
  if (c == 'X') displaymode += 2;
  show_letter(r, r.position);
  return step::go_on;
}

step delete_or_download(reading& r) {
  // Only words beginning "DO" download; any other D word, such as "DEL", marks for deletion.
  if (!first_word("DO")) return delete_command(r);
  if (needs_letter(r)) download_letter(r);
  return step::go_on;
}

step forward_or_quote(reading& r) {
  if (!needs_letter(r)) return step::go_on;
  // "FOR..." forwards the letter to the rest of the line. Any other F word quotes it in a reply to
  // the rest of the line, else to Reply-To, else to From.
  if (first_word("FOR")) {
    forward_mail(input_line.rest);
  } else if (std::string to = reply_destination(input_line.rest); !to.empty()) {
    send_mail(to, send_quoting);
  }
  return step::go_on;
}

step reply(reading& r) {
  if (!needs_letter(r)) return step::go_on;
  if (std::string to = reply_destination(input_line.rest); !to.empty()) send_mail(to, send_reply);
  return step::go_on;
}

step mail_or_move(reading& r) {
  // "MA..." starts a new letter; any other M word moves the current letter to the folder named
  // after it.
  if (first_word("MA"))
    send_mail("", send_new);
  else if (needs_letter(r))
    move_letter(r, second_word());
  return step::go_on;
}

step write_file(reading& r) {
  // With no name given, the letter is appended to "mailbox" in the caller's home.
  if (needs_letter(r)) write_letter_to_file(second_word(), "mailbox");
  return step::go_on;
}

step go_to(reading& r) { return go_to_folder(r, second_word()) ? step::switched : step::go_on; }

step list(reading& r) {
  list_letters(r, input_line.rest);
  return step::go_on;
}

step send_prompt(reading&) {
  send_mail("", send_new);
  return step::go_on;
}

step expand(reading&) {
  expand_destination(input_line.rest);
  return step::go_on;
}

step clear(reading&) {
  clear_screen();
  return step::go_on;
}

step ranges(reading& r) {
  term_printf("Mail ranges 1-%ld", r.box.count);
  if (r.shown)
    term_printf(", currently on # %ld.\n", r.position);
  else
    term_printf(".\n");
  return step::go_on;
}

step help(reading&) {
  show_topic("help", "", "mail");
  return step::go_on;
}

step nothing(reading&) { return step::go_on; }

step quit(reading& r) {
  quit_reading(r);
  return step::quit;
}

struct reader_key {
  char key;
  step (*run)(reading&);
};

// A key is compared with the first character of the line, and the first match in this table runs.
constexpr reader_key reader_keys[] = {
    {'N', next_letter},
    {'B', back},
    {'A', again},
    {'V', again},
    {'X', again},
    {'D', delete_or_download},
    {'F', forward_or_quote},
    {'R', reply},
    {'M', mail_or_move},
    {'W', write_file},
    {'G', go_to},
    {'L', list},
    {'S', send_prompt},
    {'E', expand},
    {'C', clear},
    {'#', ranges},
    {'?', help},
    {'H', help},
    {';', nothing},
    {'Q', quit},
};

step run_command(reading& r) {
  // An empty line acts as N.
  if (input_line.length == 0) return next_letter(r);
  char c = input_line.first;
  // A leading digit selects a letter by the line's number; a number outside 1..count shows
  // nothing.
  if (isdigit(static_cast<unsigned char>(c))) {
    long n = input_line.number;
    if (n >= 1 && n <= r.box.count)
      show_letter(r, n);
    else
      term_printf("\nMessage out of range.\n");
    return step::go_on;
  }
  for (const auto& k : reader_keys)
    if (k.key == c) return k.run(r);
  term_printf("\nType ? for help.\n");
  return step::go_on;
}

}  // namespace

long mailnotice(const std::string& owner) {
  mbox m;
  // The count comes from the index size alone, without a hold.
  long count = mbox_open(m, owner, "mailbox");
  if (count == 0) {
    term_printf("\nNo mail.\n");
    return 0;
  }
  term_printf("\n%ld mail message%s", count, count == 1 ? "." : "s.");
  // New letters are counted only for the caller's own mailbox. For example, 10 letters with a
  // stored count of 7 print " (3 new)".
  if (is_caller(owner) && count > call.cur_user->pw_last_mail)
    term_printf(" (%ld new)", count - static_cast<long>(call.cur_user->pw_last_mail));
  term_printf("\n");
  return count;
}

long list_mailbox(const std::string& owner, const std::string& folder, const std::string& arguments) {
  reading r;
  r.owner = owner;
  // The count answered is the one at open, before the listing.
  long count = mbox_open(r.box, owner, folder);
  list_letters(r, arguments);
  mbox_release(r.box);
  return count;
}

bool mail_reader(const std::string& owner, const std::string& folder) {
  reading r;
  r.owner = owner;
  // An empty folder is closed, reported and followed by the send prompt; the reader then answers
  // false.
  if (mbox_open(r.box, owner, folder) == 0) {
    term_write(mbox_close(r.box));
    term_printf("\nNo Mail.\n");
    send_mail("", send_new);
    return false;
  }
  // The first listing also sets the starting position.
  list_letters(r, "");
  for (;;) {
    term_printf("\n");
    timecheck();
    if (r.position < r.box.count) {
      term_printf("Next/%ld", r.position + 1);
    } else {
      long before = r.box.count;
      // At the end the index is counted again. Letters delivered since the last count raise the
      // count and bring back the Next prompt without waiting for a command.
      if (mbox_count(r.box) > before) {
        term_printf("New MAIL has arrived, %ld now in box..\n", r.box.count);
        continue;
      }
      term_printf("(DONE)");
    }
    term_input(" Mail> ");
    step s = run_command(r);
    if (s == step::quit) return false;
    if (s == step::switched) return true;
  }
}

void send_mail(const std::string& destination, int mode, bool headers_ready) {
  if (!call.cur_user) return;
  // Sending needs a logged-in caller with at least the mail level and the account's local-mail
  // flag.
  if (call.level_class < conf.mail_ok || !pwflag(*call.cur_user, "Mail to local users")) {
    term_printf("\nSorry, you cannot send mail at this time...\n");
    return;
  }
  // A given destination sends exactly one letter.
  if (!destination.empty()) {
    term_printf("\nTo: %s\n", destination.c_str());
    send_one(destination, mode, headers_ready);
    return;
  }
  for (;;) {
    term_input("Send MAIL to: ");
    std::string answer = trim(input_line.text);
    // The prompt repeats, one letter per answer, until an answer shorter than two characters.
    if (answer.size() < 2) return;
    send_one(answer, mode, headers_ready);
  }
}

void forward_mail(const std::string& given) {
  std::string destination = given;
  if (destination.empty()) {
    term_input("Forward to: ");
    destination = trim(input_line.text);
    // An empty answer cancels the forward.
    if (destination.empty()) return;
  }
  destination = personal_alias(destination);
  expansion x = expand_to_send(destination);
  if (x.destinations.empty()) return;
  if (any_remote(x.destinations) && !may_send_netmail()) return;
  term_printf("\nTo: %s\n", destination.c_str());
  // The forwarded letter keeps the current letter's headers. Only To is replaced, From is set from
  // the net-mail default and Subject is filled only when it is empty.
  read_headers(current_letter);
  set_header(h_to, make_to_header(destination));
  set_header(h_from, expanded(conf.netmail));
  if (header_value(h_subject).empty()) set_header(h_subject, "Forwarded Mail");
  draft letter = take_draft();
  // The body is the current letter's body as stored. The letter is delivered without an editor
  // step or signature.
  letter.body = message_body(current_letter);
  letter.lines.clear();
  deliver_letter(outgoing_letter{letter, false}, x.destinations);
}

void write_letter_to_file(const std::string& argument, const std::string& default_name) {
  std::string name = argument.empty() ? default_name : argument;
  std::string home = caller_home();
  bool device = false;
  if (!filename_ok(name, home, &device)) return;
  std::string path = name;
  // Absolute paths include a leading slash, a backslash or a drive letter form such as "C:x".
  bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
  // The home's ".i" and ".f" files are the mailbox and the folders: text
  // written into one would damage it.
  std::string tail = name.size() >= 2 ? to_lower(name.substr(name.size() - 2)) : "";
  // The suffix test ignores case, so "Notes.I" is refused. Absolute paths and devices skip it.
  if (!absolute && !device && (tail == ".i" || tail == ".f")) {
    term_printf("Illegal filename.\n");
    return;
  }
  // Relative names are written in the caller's home, which is created when missing.
  if (!absolute && !device) {
    std::error_code ignored;
    std::filesystem::create_directories(home, ignored);
    path = home + "/" + name;
  }
  struct stat st {};
  // Whether the file existed only decides between "Appended" and "Written"; the body is always
  // appended.
  bool existed = !device && stat(path.c_str(), &st) == 0;
  if (append_body(path, current_letter, "ab") != 0) return;
  std::string shown = device ? name : display_path(path);
  term_printf("%s to %s %s\n", existed ? "Appended" : "Written", device ? "device" : "file", shown.c_str());
}

void expand_destination(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) {
    term_printf("\nexpand: No user specified.\n");
    return;
  }
  term_printf("\n");
  expansion x = expand_to_send(t, addr_expand);
  // Destinations are numbered from 01; a nonzero answer from term_printf ends the list.
  for (size_t i = 0; i < x.destinations.size(); ++i)
    if (term_printf("%02d - %s\n", static_cast<int>(i + 1), x.destinations[i].c_str())) break;
}

void mail_command(const command_line& line) {
  std::string rest = trim(line.rest);
  if (!call.cur_user) return;
  // "mail name" sends a letter. A bare "mail" reads the main mailbox, and "mail *" or "mail *work"
  // chooses a folder first.
  if (!rest.empty() && rest[0] != '*') {
    send_mail(rest, send_new);
    return;
  }
  std::string owner = caller_login();
  if (!rest.empty()) {
    // "*": choose a folder first.
    std::string folder = choose_folder(owner, mail_folder, trim(rest.substr(1)));
    // RETURN at the folder question leaves without reading.
    if (folder.empty()) return;
    mail_folder = folder;
  } else {
    mail_folder = "mailbox";
  }
  // The reader runs again for as long as it reports a folder switch.
  while (mail_reader(owner, mail_folder)) {
  }
}

void sysmail_command(const command_line&) {
  if (!call.sysop_mode) {
    term_printf("\nInsufficient Privilege.\n");
    return;
  }
  // The system account's main mailbox, read in sysop mode only.
  while (mail_reader("system", "mailbox")) {
  }
}

void feedback_command(const command_line& line) {
  if (!call.cur_user) return;
  std::string rest = trim(line.rest);
  // A leading "-" skips the feedback text. When show_text answers true, the caller must also
  // answer yes to go on.
  if (rest.empty() || rest[0] != '-') {
    if (show_text("feedback")) {
      term_input();
      if (!input_line.yes) return;
    }
  }
  // Goes straight to send_one, so send_mail's level and flag test does not apply here.
  send_one("system", send_new, false);
}

// --- what the rest of the system calls (sections/mail/mail.h) ---

void new_mail_notice() {
  if (call.cur_user) mailnotice(caller_login());
}

// The headers are kept as already set (headers_ready); the second argument is not used.
void send_letter(const std::string& address, bool) { send_mail(address, send_new, true); }

void mail_reply(const std::string& destination) {
  // The source being read elsewhere becomes the current letter, so the quote and a later forward
  // or write use it.
  current_letter = current_source;
  // Without a destination nothing is sent.
  if (!destination.empty()) send_mail(destination, send_quoting);
}

void forward_article(const std::string& destination) {
  current_letter = current_source;
  forward_mail(destination);
}

void write_article(const std::string& argument) {
  current_letter = current_source;
  // Articles are appended to "messages" in the caller's home when no name is given.
  write_letter_to_file(argument, "messages");
}

std::vector<std::string> expand_addresses(const std::string& name, int mode) {
  return expand_to_send(name, mode).destinations;
}

long mailbox_letters(const std::string& login_name) {
  mbox m;
  return mbox_open(m, login_name, "mailbox");
}

bool is_mail_alias(const std::string& name) {
  for (const auto& line : alias_lines) {
    // An alias name runs to the first space, tab or colon, or to the end of the line, and is
    // compared ignoring case. Lines starting with a space or tab continue the previous alias and
    // are skipped.
    size_t end = line.find_first_of(" \t:");
    if (end != 0 && !line.empty() && line[0] != ' ' && line[0] != '\t' && same_nocase(line.substr(0, end), name))
      return true;
  }
  return false;
}
