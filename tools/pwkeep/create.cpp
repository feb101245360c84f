// pwkeep create: a fresh password file and index with the two built-in
// accounts, "default" (the locked template for new accounts) and "system"
// (the sysop). The sysop's password comes from the operator, typed without
// echo or given in KOBBLE_SYSOP_PASSWORD; it is stored hashed only.

#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accounts/password.h"
#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/program_exit.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

constexpr const char* password_variable = "KOBBLE_SYSOP_PASSWORD";
constexpr const char* placeholder_phone = "000-000-0000";
constexpr const char* sysop_first_name = "Sysop";

// The terminal settings from before echo was turned off; the signal handler restores them when
// terminal_changed is set.
termios saved_terminal;
bool terminal_changed = false;

// This runs as a SIGINT or SIGTERM handler, so it does no more than restore the terminal and leave
// with code 1 through _exit.
extern "C" void restore_terminal_and_exit(int) {
  if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  _exit(1);
}

}  // namespace

// When stdin is not a terminal, or its settings cannot be read, the line is read with plain ask
// and no echo change. Otherwise ECHO is cleared and ECHONL set, so the newline still shows after
// Enter.
std::string read_hidden(const char* prompt) {
  if (!isatty(STDIN_FILENO)) return ask(prompt);
  termios quiet;
  if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return ask(prompt);
  quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  struct sigaction sa {
  }, old_int{}, old_term{};
  sa.sa_handler = restore_terminal_and_exit;
  sigemptyset(&sa.sa_mask);
  // The handlers go in before echo is turned off, so an interrupt at the prompt cannot leave the
  // terminal silent.
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  // The flag is set only when the change took effect, so neither the handler nor the restore below
  // writes back settings that were never changed.
  terminal_changed = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  std::string line = ask(prompt);
  if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  terminal_changed = false;
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return line;
}

// A non-empty environment variable wins and is not asked twice. A typed password is confirmed only
// on a terminal, since piped input has no second line to compare. Every refusal happens before any
// file is opened.
std::string new_password(const std::string& account, const char* variable) {
  std::string password;
  if (const char* given = getenv(variable); given && *given) {
    password = given;
  } else {
    std::string prompt = "Password for the \"" + account + "\" account: ";
    password = read_hidden(prompt.c_str());
    if (isatty(STDIN_FILENO) && read_hidden("Type it again: ") != password)
      fail(1, "pwkeep: the two passwords differ; nothing was changed\n");
  }
  if (password.empty()) fail(1, "pwkeep: the \"%s\" account needs a password; nothing was changed\n", account.c_str());
  if (password[0] == '*')
    fail(1, "pwkeep: a password beginning with \"*\" would lock the account; nothing was changed\n");
  if (password.size() > password_max)
    fail(1, "pwkeep: a password has at most %zu characters; nothing was changed\n", password_max);
  // The login prompt takes no control characters: such a password could
  // never be typed there.
  for (char c : password)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      fail(1, "pwkeep: a password holds no control characters; nothing was changed\n");
  return password;
}

namespace {

// Copies at most width - 1 characters and always ends with a NUL, which strncpy alone does not do
// for text that fills the field; width must be at least 1.
void copy_text(char* field, size_t width, const char* text) {
  strncpy(field, text, width - 1);
  field[width - 1] = '\0';
}

pwrec default_account() {
  pwrec rec;
  rec.pw_page_length = 24;
  rec.pw_columns = 80;
  rec.pw_protocol = 'X';
  copy_text(rec.pw_phone, sizeof rec.pw_phone, placeholder_phone);
  copy_text(rec.pw_editor, sizeof rec.pw_editor, "none");
  copy_text(rec.pw_console_editor, sizeof rec.pw_console_editor, "none");
  copy_text(rec.pw_comment, sizeof rec.pw_comment, "No comment..");
  copy_text(rec.pw_fake_level, sizeof rec.pw_fake_level, "0");
  copy_text(rec.pw_terminal, sizeof rec.pw_terminal, "unknown");
  copy_text(rec.pw_name, sizeof rec.pw_name, "default");
  copy_text(rec.pw_identity, sizeof rec.pw_identity, "Default Account");
  copy_text(rec.pw_realname, sizeof rec.pw_realname, "Default Account");
  set_password(rec, "*");  // the template never logs in
  return rec;
}

// Built from the template, so it shares its screen, protocol and editor settings; only the names,
// the fake level, privilege and access 9, and the password differ.
pwrec system_account(const std::string& password) {
  pwrec rec = default_account();
  copy_text(rec.pw_name, sizeof rec.pw_name, "system");
  copy_text(rec.pw_identity, sizeof rec.pw_identity, "SYSTEM 0PERATOR");
  copy_text(rec.pw_realname, sizeof rec.pw_realname, sysop_first_name);
  copy_text(rec.pw_fake_level, sizeof rec.pw_fake_level, "9");
  rec.pw_privilege = 9;
  rec.pw_access = 9;
  if (!set_password(rec, password)) fail(1, "pwkeep: the password could not be hashed; nothing was changed\n");
  return rec;
}

// The record is written and flushed before its name goes into the index under recno, so the index
// never names a record that is not on disk.
void write_account(FILE* f, const pwrec& rec, int recno) {
  printf("pwkeep: adding \"%s\" account\n", rec.pw_name);
  uint8_t bytes[pwrec_size];
  encode_pwrec(rec, bytes);
  if (fwrite(bytes, 1, pwrec_size, f) != static_cast<size_t>(pwrec_size) || fflush(f) != 0)
    fail(4, "pwkeep: Disk full\n");
  std::string key = rec.pw_name;
  if (int code = addpw(key, recno); code < 0) fail(1, "pwkeep: Error %d\n", code);
}

}  // namespace

// The records go in right after the header, which takes record 0, so the template is record 1 and
// the system account is record 2. These are the numbers passed to addpw.
void cmd_create(const args& a) {
  show_banner();
  printf("This creates a new set of admin/password and admin/index\n");
  printf("files. It will wipe your old ones out, and you should only\n");
  printf("proceed if you are starting from scratch.\n\n");
  // "pwkeep create yes" answers the question in advance, for scripts.
  bool confirmed = !a.empty() && strcasecmp(a[0].c_str(), "yes") == 0;
  if (confirmed) printf("Continue with PWKEEP CREATE? yes (given)\n");
  if (!confirmed && !is_yes(ask("Continue with PWKEEP CREATE? "))) {
    printf("\npwkeep: not confirmed; nothing was changed\n");
    return;
  }

  // Everything that can be refused is settled before a file is touched.
  pwrec system = system_account(new_password("system", password_variable));
  pwrec template_account = default_account();

  printf("\npwkeep: creating index file\n");
  if (!newindex()) {
    fail_system(1, conf.paths.index);
  }
  printf("pwkeep: creating password file\n");
  FILE* f = fopen(conf.paths.password.c_str(), "wb");
  if (!f) {
    fail_system(1, conf.paths.password);
  }
  // closer closes the file if a failure leaves the function early. It is released just before
  // fclose, so the close result can be checked without closing the file twice.
  file_ptr closer(f);
  if (!write_pw_header(f, false)) fail(4, "pwkeep: Disk full\n");
  write_account(f, template_account, 1);
  write_account(f, system, 2);
  if (fclose(closer.release()) != 0) fail(4, "pwkeep: Disk full\n");
  // A note of an unfinished placement belongs to the old files.
  unlink(placement_note_path().c_str());

  printf("\npwkeep: done. Log in as \"system\" with the password you gave.\n");
}
