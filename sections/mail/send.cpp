// A caller's letter to its destinations, and the mail-to-news pipe.
//
// Delivery itself (sections/mail/delivery.cpp) says nothing to anyone; the
// progress lines a caller sees while a letter goes out ("To: [bob]",
// "Letter saved.", "(Queued for Internet delivery)") are written here.
#include "sections/mail/send.h"

#include <cstring>

#include "base/call_state.h"
#include "editor/headers.h"
#include "editor/text_file.h"
#include "editor/work_file.h"
#include "sections/news/post.h"
#include "term/term_io.h"

int letters_sent = 0;
const bool letters_sent_resets = per_call_state(letters_sent);

namespace {

// A copy of the letter posted to a forum: its headers lose To and
// Comments.
int to_forum(const std::string& entry, const outgoing_letter& l) {
  if (!call.cur_user) return delivery_failed;
  size_t blank = entry.find_last_of(' ');
  std::string forum = blank == std::string::npos ? "" : entry.substr(blank + 1);
  draft posting = l.text;
  if (l.raw) {
    posting.headers = read_header_table(l.text.body);
    posting.body = message_body(l.text.body);
  }
  set_header(posting.headers, h_comments, "");
  set_header(posting.headers, h_to, "");
  if (header_value(posting.headers, h_subject).empty()) set_header(posting.headers, h_subject, "Forwarded Posting");
  std::string work = claim_work_file(caller_home(), "_post");
  if (work.empty()) return delivery_failed;
  if (append_body(work, posting, "w") != 0) {
    release_work_file(work);
    return delivery_failed;
  }
  posting.body = msgsource{true, work, 0, 0};
  posting.lines.clear();
  int result = store_in_forum(forum, posting);
  release_work_file(work);
  return result > 0 ? delivered : delivery_failed;
}

bool is_local(const std::string& e) { return !e.empty() && !strchr("|>=", e[0]) && !is_remote_address(e); }

}  // namespace

void show_expansion(const expansion& x) {
  for (const auto& note : x.notes) term_printf("%s", note.c_str());
}

void deliver_letter(const outgoing_letter& composed, const std::vector<std::string>& destinations) {
  ++letters_sent;
  outgoing_letter l = composed;
  if (!l.raw) fill_default_headers(l.text.headers, nullptr);
  bool several = destinations.size() > 1;
  if (several) term_printf("\nTo: ");
  for (size_t i = 0; i < destinations.size(); ++i) {
    const std::string& e = destinations[i];
    if (several) term_printf("[%s]", e.c_str());
    const char* route = nullptr;
    int result = is_forum_entry(e) ? to_forum(e, l) : deliver_entry(e, l, &route);
    if (route) term_printf("        (Queued for %s delivery)\n", route);
    if (result == delivered && !several && is_local(e)) term_printf("Letter saved.\n");
    if (several && is_local(e)) term_printf("\n");
    if (several && i + 1 < destinations.size() && (is_local(e) || is_remote_address(e))) term_printf("    ");
  }
}
