// Posting, followups and cancels.
//
// Article numbers in a LOCAL forum are shared by every node of the system,
// and two nodes may post into one forum at the same moment. So a new
// article is first written whole under a temporary name in the forum's
// directory, then given its number by linking it to that name, which fails
// when the number is taken; the next number is tried then. Nobody ever
// sees half an article, and no two postings share a number. Old articles
// are expired only below the number just written.
//
// The editor hands the posting over as a draft (editor/draft.h), which the
// storing changes as each forum wants it; an article handed to the news
// transport is written to the work file "_article" first.
#include "sections/news/post.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "editor/internet.h"
#include "editor/line_editor.h"
#include "editor/linebuffer.h"
#include "editor/message.h"
#include "editor/work_file.h"
#include "platform/file_share.h"
#include "platform/text.h"
#include "sections/news/article_dir.h"
#include "sections/news/article_store.h"
#include "sections/news/cancel_lock.h"
#include "sections/news/forum.h"
#include "sections/news/join.h"
#include "sections/news/reader_actions.h"
#include "sections/user_commands.h"
#include "term/expand.h"
#include "term/line_input.h"
#include "term/term_io.h"
#include "term/text_files.h"

int sentflag = 0;
namespace {
const bool sentflag_resets = per_call_state(sentflag);
}  // namespace
// Test seams of posting; the defaults are the real operations.
posting_seams posting_seam;

namespace {

constexpr size_t subject_max = 68;



mode_t file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// --- numbered articles ---

// File systems without hard links take the number by creating its file
// exclusively and renaming the finished article onto it.
bool no_hard_links(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV || err == EMLINK;
}

// The first number from n on that no name in the directory uses. Looking
// names up takes no lock on the directory, while every link that fails
// because its number is taken holds the directory's lock against the other
// nodes that are posting: when other nodes have posted since this one last
// looked, it steps over their articles this way, not by failing links.
long first_unused_number(int dir_fd, long n) {
  struct stat st {};
  while (n < INT32_MAX && fstatat(dir_fd, std::to_string(n).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ++n;
  return n;
}

// Give the finished article at temp the first free number from start on;
// the number, or 0 when the directory refuses.
long take_number(const std::string& temp, const std::string& dir, long start) {
  for (long n = std::max(start, 1L); n > 0 && n < INT32_MAX; ++n) {
    std::string target = dir + "/" + std::to_string(n);
    if (link(temp.c_str(), target.c_str()) == 0) {
      unlink(temp.c_str());
      return n;
    }
    if (errno == EEXIST) continue;
    if (!no_hard_links(errno)) return 0;
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    close(fd);
    if (rename(temp.c_str(), target.c_str()) == 0) return n;
    unlink(target.c_str());
    return 0;
  }
  errno = ENOSPC;
  return 0;
}

// Where the file system allows it, the article is written as an unnamed
// file of the forum's directory (through its name under /proc) and gets
// its number by being linked: one change to the directory instead of
// three, which matters when many nodes post into one forum at once. -1
// when unnamed files cannot be used here (nothing was written), else as
// write_numbered_article.
long write_unnamed_article(const draft& text, message_kind kind, const std::string& dir, long start) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (access(name.c_str(), W_OK) != 0) {
    close(fd);
    return -1;
  }
  long taken = 0;
  if (write_message(text, name, kind) == 0) {
    int dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    {
      directory_turn turn(dir_fd);  // nodes posting here at once take numbers in the order they came
      for (long n = std::max(start, 1L); dir_fd >= 0 && n > 0 && n < INT32_MAX; ++n) {
        n = first_unused_number(dir_fd, n);
        if (linkat(AT_FDCWD, name.c_str(), dir_fd, std::to_string(n).c_str(), AT_SYMLINK_FOLLOW) == 0) {
          taken = n;
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    if (dir_fd >= 0) close(dir_fd);
    if (taken == 0) report_error("write text", (dir + "/" + std::to_string(start)).c_str());
  }
  close(fd);
  return taken;
}

// Write the posting as the next article of the current forum; its number,
// or 0 when it could not be written (reported as "write text").
long write_numbered_article(const draft& text, message_kind kind, article_change& change) {
  forum& f = *cur_forum;
  std::string dir = articlepath(-1);
  std::error_code ignored;                            // a directory that cannot be made fails mkstemp below
  std::filesystem::create_directories(dir, ignored);  // a network forum kept here has no transport to make it
  change = begin_article_change(dir);
  if (long n = write_unnamed_article(text, kind, dir, f.high + 1); n >= 0) return n;
  std::string temp = dir + "/.post-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    report_error("write text", articlepath(f.high + 1).c_str());
    return 0;
  }
  fchmod(fd, file_mode());
  close(fd);
  if (write_message(text, temp, kind) != 0) {
    unlink(temp.c_str());
    return 0;
  }
  long n = take_number(temp, dir, f.high + 1);
  if (n == 0) {
    report_error("write text", articlepath(f.high + 1).c_str());
    unlink(temp.c_str());
  }
  return n;
}

// Keep at most `keep` numbers of a LOCAL forum: every article numbered
// `keep` or more below the one just written goes. Articles above it may be
// another node's, written at the same moment; they are never touched. The
// old ones are removed by number from the forum's lowest on, without a
// listing (a number already gone costs one failed unlink). Answers the
// highest number expired through (0: none).
long expire_articles(const forum& f, long written, const std::string& dir) {
  if (f.type != forum_local || f.has(forum_expire) || f.keep <= 0) return 0;
  long through = written - f.keep;
  if (through < 1) return 0;
  for (long n = std::max(f.low, 1L); n <= through; ++n) unlink((dir + "/" + std::to_string(n)).c_str());
  return through;
}

// --- anonymous postings ---

// What an anonymous posting must not carry of the caller; put back after
// the forum has it, so that the next forum of a crossposting decides for
// itself.
struct identity_headers {
  std::string from, reply_to, path;
};

identity_headers hide_identity(header_table& h) {
  identity_headers saved{header_value(h, h_from), header_value(h, h_reply_to), header_value(h, h_path)};
  set_header(h, h_from, "anonymous@" + conf.node);
  set_header(h, h_reply_to, "");
  if (!saved.path.empty()) set_header(h, h_path, "anonymous");
  return saved;
}

void restore_identity(header_table& h, const identity_headers& saved) {
  set_header(h, h_from, saved.from);
  set_header(h, h_reply_to, saved.reply_to);
  set_header(h, h_path, saved.path);
}

bool may_post_anonymously(const forum& f) {
  return pwflag(*call.cur_user, "Can post anonymously") && f.more->mod.empty() && f.anon <= call.level_class;
}

// --- storing ---

int store_article(const std::string& name, draft& posting, bool anonymity_applies);

// A Cancel-Lock for the posting, and for a cancel the Cancel-Key of the
// article it cancels.
std::vector<std::string> lock_headers(const header_table& h) {
  std::vector<std::string> headers;
  if (std::string lock = cancel_lock(header_value(h, h_message_id)); !lock.empty())
    headers.push_back("Cancel-Lock: " + lock);
  const std::string& control = header_value(h, h_control);
  if (control.size() > 7 && same_nocase(control.substr(0, 7), "cancel ")) {
    std::string target = control.substr(7);
    target.erase(0, target.find_first_not_of(' '));
    if (std::string key = cancel_key(target.substr(0, target.find(' '))); !key.empty())
      headers.push_back("Cancel-Key: " + key);
  }
  return headers;
}

// The hand-over of a network posting: written to the work file, given to
// the forum's post operation, then copied to the forum's spy. The result
// as store_in_forum.
int hand_over(forum& f, draft& posting) {
  std::string work = claim_work_file(caller_home(), "_article");
  if (work.empty()) return -1;
  if (write_message(posting, work, kind_other) != 0 || !internet_form(work, lock_headers(posting.headers))) {
    release_work_file(work);
    return -1;
  }
  int result = current_store->post(f.name, work);
  ++sentflag;
  mark_queued();
  release_work_file(work);
  if (result < 0) {
    term_printf("\nThe article could not be handed to the news transport.\n");
    return result;
  }
  if (!f.has(forum_hush)) {
    if (f.type == forum_usenet) term_printf("           (Queued for outgoing newsfeed)\n");
    if (f.type == forum_nntp) term_printf("           (Article sent to the server)\n");
  }
  if (!f.more->spy.empty()) store_article(f.more->spy, posting, false);
  return 1;
}

// Store in the current forum.
int store_current(draft& posting, bool anonymity_applies) {
  header_table& h = posting.headers;
  forum& f = *cur_forum;
  bool local = f.type == forum_local;
  bool kept_here = !local && !f.more->spy.empty() && f.more->spy[0] == '+';
  // A network posting goes out once, with all its groups: a later network
  // forum of the same posting has it already.
  if (!local && !kept_here && sentflag != 0) return 1;
  if (!local) {
    if (header_value(h, h_newsgroups).empty()) set_header(h, h_newsgroups, f.name.view());
    fill_default_headers(h, &conf.netnews);
    if (f.type != forum_nntp) set_header(h, h_path, caller_login());
  }
  if (header_value(h, h_subject).size() > subject_max)
    set_header(h, h_subject, header_value(h, h_subject).substr(0, subject_max));
  if (header_value(h, h_from).empty()) set_header(h, h_from, expanded(conf.news));

  bool anonymous = false;
  if (anonymity_applies && anonymousflag) {
    anonymous = may_post_anonymously(f);
    if (!anonymous && !ask_yes("Can't save anonymous on %s.. Continue? ", f.name.c_str())) return 0;
  }
  identity_headers saved;
  if (anonymous) saved = hide_identity(h);

  int result = 1;
  long number = f.high + 1;
  if (local || kept_here) {
    article_change change;
    number = write_numbered_article(posting, local && !anonymousflag ? kind_local_post : kind_other, change);
    if (number == 0) {
      result = -1;
    } else {
      long expired = local ? expire_articles(f, number, change.dir) : 0;
      if (end_article_change(change, number, expired)) {
        current_store->scan();  // the kept listing, extended: no listing needed
      } else {
        // Other nodes are writing here too: low and high are adjusted by
        // what this posting did, and the next listing finds the rest.
        if (expired >= f.low) f.low = expired + 1;
        if (f.low == 0 || f.low > number) f.low = number;
        f.high = std::max(f.high, number);
      }
    }
  } else {
    result = hand_over(f, posting);
  }
  if (result > 0) {
    if (anonymous) log_event("Anonymous Post %ld on %s", number, f.name.c_str());
    update_data_file(take_message_number);
  }
  if (anonymous) restore_identity(h, saved);
  return result;
}

int store_article(const std::string& name, draft& posting, bool anonymity_applies) {
  if (!call.cur_user || !find_forum(name)) return 0;
  remembered_forum before = remember_forum();
  // The forum the call is in needs no selecting (and so no listing) again.
  if (!cur_forum || cur_forum != find_forum(name)) select_forum(name);
  int result = store_current(posting, anonymity_applies);
  restore_forum(before);
  return result;
}

// --- moderated forums ---

void moderated_posting(const forum& f, bool followup) {
  if (show_text("moderate")) {
    term_input();
    if (!input_line.yes) return;
  }
  std::string address = f.more->mod;
  if (address[0] == '+') {
    address = f.name;
    std::replace(address.begin(), address.end(), '.', '-');
    address += "@" + conf.backbone;
  }
  clear_headers();
  term_printf("\nTo: %s\n", address.c_str());
  if (followup) set_header(h_subject, remembered.subject);
  posting_seam.send_letter(address, followup);
}

// --- cancels ---

bool own_host(const std::string& host) {
  if (same_nocase(host, conf.node) || same_nocase(host, conf.uucpname)) return true;
  if (same_nocase(host, internet_domain())) return true;  // as its articles come back from the network
  for (const auto& a : conf.alias)
    if (same_nocase(host, a)) return true;
  return false;
}

// Is the article's From the caller? Its address (the part in angle
// brackets, else its first word) must name the caller's login, on no host
// or on one of this system's names. A name that merely contains the login
// ("bobby" for "bob") is someone else.
bool from_is_caller(const std::string& from) {
  std::string address;
  size_t lt = from.find('<');
  size_t gt = lt == std::string::npos ? lt : from.find('>', lt);
  if (gt != std::string::npos) {
    address = from.substr(lt + 1, gt - lt - 1);
  } else {
    size_t a = from.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    address = from.substr(a, from.find_first_of(" \t", a) - a);
  }
  std::string user = address, host;
  if (size_t at = address.find('@'); at != std::string::npos) {
    user = address.substr(0, at);
    host = address.substr(at + 1);
  } else if (size_t bang = address.rfind('!'); bang != std::string::npos) {
    user = address.substr(bang + 1);
    host = address.substr(0, bang);
    if (size_t before = host.rfind('!'); before != std::string::npos) host = host.substr(before + 1);
  }
  if (!same_nocase(user, caller_login())) return false;
  return host.empty() || own_host(host);
}

// The control message that tells the network to cancel message_id, stored
// in the forum "control" when there is one.
void send_cancel(const std::string& message_id) {
  if (!find_forum("control")) return;
  std::string control = "cancel " + message_id;
  draft cancel;
  cancel.headers = headertable;  // the headers of the article cancelled
  header_table& h = cancel.headers;
  set_header(h, h_control, control);
  set_header(h, h_subject, control);
  set_header(h, h_content_type, "");  // the article's, not the cancel's
  char text[200];
  snprintf(text, sizeof text, "Cancelled with Kobble by <%s@%s>.", caller_login().c_str(), conf.node.c_str());
  cancel.lines.push_back(std::string(text).substr(0, buffer_line_max));
  set_header(h, h_reply_to, expanded(conf.netnews));
  set_header(h, h_message_id, make_message_id());
  set_header(h, h_date, header_date(-1));
  sentflag = 0;
  store_article("control", cancel, false);
}

}  // namespace

int store_in_forum(const std::string& name, draft& posting) { return store_article(name, posting, true); }

namespace {

// The targets of a posting with each forum once: a forum named twice, by
// its name or an alias, is one target, as is a group named twice that
// this system does not carry.
std::vector<std::string> distinct_targets(const std::vector<std::string>& words) {
  std::vector<std::string> out, seen;
  for (const auto& w : words) {
    forum* f = find_forum(w);
    std::string key = to_lower(f ? f->name.str() : w);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    out.push_back(w);
  }
  return out;
}

}  // namespace

int post_article(const std::string& targets, bool followup) {
  if (!cur_forum || !call.cur_user) return 0;
  pwrec& user = *call.cur_user;
  std::vector<std::string> words = distinct_targets(split_words(targets));
  if (words.empty() && !forum_access(*cur_forum, user, "POST on")) return 0;
  int limit = conf.posts[static_cast<size_t>(std::clamp(call.level_class, 0, 9))];
  if (call.posts >= limit) {
    term_printf("\nYou post too much, limit of %d.\n", limit);
    return 0;
  }

  int destinations = words.empty() ? 1 : static_cast<int>(words.size());
  if (!cur_forum->more->spy.empty()) ++destinations;
  std::vector<std::string> forums;  // the targets found, by their own names
  // "Newsgroups" names every target: a forum by its own name (not by an
  // alias, which the network would not know), and a group this system
  // does not carry as typed, so that the network still gets it there.
  std::string newsgroups;
  for (const auto& w : words) {
    forum* f = find_forum(w);
    newsgroups += (newsgroups.empty() ? "" : ",") + (f ? f->name.str() : w);
    if (!f) {
      term_printf("\n%s ?\n", w.c_str());
      continue;
    }
    if (f != cur_forum) select_forum(w);
    if (words.size() >= 2 && (!cur_forum->more->mod.empty() || cur_forum->has(forum_solo))) {
      term_printf("\nCan't crosspost into %s.\n", cur_forum->name.c_str());
      return 0;
    }
    if (!forum_access(*cur_forum, user, "POST on")) return 0;
    if (!cur_forum->more->spy.empty()) ++destinations;
    forums.push_back(cur_forum->name);
  }
  if (!words.empty() && forums.empty()) {
    term_printf("No valid newsgroups.\n");
    return 0;
  }

  sentflag = 0;
  forum& f = *cur_forum;
  if (!f.more->warn.empty()) type_file(f.more->warn);
  if (followup) {
    set_header(h_in_reply_to, "");
    set_header(h_references, remembered.message_id);
  } else {
    clear_headers();
  }
  if (!f.more->mod.empty()) {
    moderated_posting(f, followup);
    return 0;
  }
  if (header_value(h_subject).empty()) {
    term_input("\nSubject: ");
    std::string subject = trim(input_line.text);
    if (subject.empty()) return 0;
    set_header(h_subject, subject);
  }
  ask_headers(split_words(f.more->ask.str()));
  if (header_value(h_distribution).empty() && !f.more->dist.empty()) set_header(h_distribution, f.more->dist.view());
  bool network_from = destinations > 1 || f.type != forum_local;
  fill_default_headers(network_from ? &conf.netnews : &conf.news);

  if (!enter_message(true, followup)) return 0;
  if (!anonymousflag) append_signature(f.more->sig);

  int stored = 0;
  if (!forums.empty()) set_header(h_newsgroups, newsgroups);
  draft posting = take_draft();
  if (!forums.empty()) {
    for (const auto& name : forums)
      if (store_in_forum(name, posting) > 0) ++stored;
  } else if (store_in_forum(f.name, posting) > 0) {
    ++stored;
  }
  finish_message_text();

  if (stored > 0) {
    term_printf("Message posted.\n");
    if (conf.cookie_ok < 10) {
      term_printf("\n");
      random_entry("cookies");
    }
    if (user.pw_posts < UINT16_MAX) ++user.pw_posts;
    ++call.posts;
  }
  return stored;
}

void post_command(const command_line& line) {
  std::string targets = line.rest;
  remembered_forum before = remember_forum();
  post_article(targets, false);
  if (cur_forum != before.f) restore_forum(before);
}

void followup_article(const std::string& targets) {
  if (!cur_forum || !call.cur_user) return;
  if (!forum_access(*cur_forum, *call.cur_user, "POST on")) return;
  remembered_forum before = remember_forum();
  std::string followup_to = remembered.followup_to;
  if (same_nocase(followup_to, "poster") || same_nocase(followup_to, "sender")) {
    if (ask_yes("Send MAIL followup to author? ") && prepare_current_article())
      reader_action.mail_reply(remembered.reply_to.empty() ? remembered.from : remembered.reply_to);
    return;
  }
  if (remembered.from.empty() || remembered.subject.empty() || same_nocase(followup_to, "/dev/null")) {
    term_printf("Can't followup.\n");
    return;
  }
  std::string target_list = targets;
  if (target_list.empty()) {
    if (!followup_to.empty() && !same_nocase(followup_to, cur_forum->name.view())) {
      if (!ask_yes("Direct followup to %s? ", followup_to.c_str())) return;
      target_list = followup_to;
    } else {
      target_list = remembered.newsgroups;
    }
  }
  if (!prepare_current_article()) return;
  quote_message(current_source);
  if (linebuffer.count() > conf.maxquote)
    term_printf("Message too long to followup.\n");
  else
    post_article(target_list, true);
  if (cur_forum != before.f) restore_forum(before);
}

void cancel_article() {
  if (!cur_forum || !call.cur_user || current_source.path.empty()) return;
  read_headers(current_source);
  std::string from = header_value(h_from);
  if (from.empty()) return;
  forum& f = *cur_forum;
  long lastread = f.lastread;
  if (!call.sysop_mode && !from_is_caller(from)) {
    term_printf("You are not %s, silly..\n", from.c_str());
    return;
  }
  std::string message_id = header_value(h_message_id);
  if (!ask_yes("\nFrom: %s\nSubject: %s\n\nCancel %ld on %s? ", from.c_str(), header_value(h_subject).c_str(),
               currentarticle, f.name.c_str()))
    return;
  if (f.type != forum_nntp) {
    std::string dir = articlepath(-1);
    std::filesystem::path file(current_source.path);
    long removed = file.parent_path() == dir ? article_number_of(file.filename().c_str()) : 0;
    article_change change = begin_article_change(dir);
    if (unlink(current_source.path.c_str()) != 0 && errno != ENOENT) {
      report_error("cancel", current_source.path.c_str());
      return;
    }
    end_article_change(change, 0, 0, removed);  // the next call needs no listing for it
    current_store->scan();
  }
  current_article_file.clear();
  current_source = msgsource{};
  log_event("Cancel %ld on %s", currentarticle, f.name.c_str());
  if (currentarticle > f.high) currentarticle = f.high;
  if (f.type != forum_local) send_cancel(message_id);
  f.lastread = lastread;
}
