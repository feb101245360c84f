// Mail as it answers while it is not built: no aliases, no notice, no
// letters sent, the mail commands not available. The one thing read from a
// mailbox today is its letter count, from the size of its index file.
// Building the module replaces this file (see mail/mail.h).
#include <sys/stat.h>

#include "core/call_state.h"
#include "mail/mail.h"
#include "term/term_io.h"

namespace {

constexpr size_t mail_entry_size = 36;  // one letter's entry in "mailbox.i"

void not_available() { term_printf("\nThat command is not available yet.\n"); }

}  // namespace

void load_aliases() {}

void new_mail_notice() {}

void send_letter(const std::string&, bool) {
  term_printf("\nMail is not available yet: the letter to the moderator cannot be sent.\n");
}

void mail_reply(const std::string&) { not_available(); }
void forward_article(const std::string&) { not_available(); }

std::vector<std::string> expand_addresses(const std::string& name, int mode) {
  if (mode == 3) {
    term_printf("Mail addressing is not available on this system yet.\n");
    return {};
  }
  return {name};
}

long mailbox_letters(const std::string& login_name) {
  struct stat st{};
  if (stat((home_dir(login_name) + "/mailbox.i").c_str(), &st) != 0) return 0;
  return static_cast<long>(st.st_size / mail_entry_size);
}

void mail_command() { not_available(); }
void feedback_command() { not_available(); }
void sysmail_command() { not_available(); }
