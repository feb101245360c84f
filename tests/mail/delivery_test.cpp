// Delivery: local mailboxes, the outbox and the "mail" hook, files and
// mailboxes by path.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/call_state.h"
#include "base/settings.h"
#include "editor/draft.h"
#include "editor/headers.h"
#include "sections/mail/address.h"
#include "sections/mail/delivery.h"
#include "sections/mail/send.h"
#include "tests/mail/mail_fixture.h"

namespace {

// The fixture points conf.bin at a script that appends its first argument to hook.log and its
// input to hook.in. extern/_system makes "record %i" the mail command, and the draft holds a
// Subject, a From and one body line.
class delivery : public mail_test {
 protected:
  void SetUp() override {
    mail_test::SetUp();
    conf.bin = path("bin");
    write("bin/record", "#!/bin/sh\necho \"$1\" >> " + path("hook.log") + "\ncat >> " + path("hook.in") + "\n");
    chmod(path("bin/record").c_str(), 0755);
    write("extern/_system", "mail /command=\"record %i\"\n");
    add_account("bob");
    set_header(composed.headers, h_subject, "Hello");
    set_header(composed.headers, h_from, "alice@testbox (Alice)");
    composed.lines = {"The body."};
  }
  draft composed;
  outgoing_letter letter() { return outgoing_letter{composed, false}; }
  // Follows the sending order: expand the text, show the notes, then deliver to the expanded list.
  void send_to(const std::string& text) {
    expansion x = expand_destinations(addr_send, text);
    show_expansion(x);
    deliver_letter(letter(), x.destinations);
  }
};

TEST_F(delivery, a_local_letter_lands_in_the_mailbox_with_its_headers) {
  send_to("bob");
  EXPECT_NE(sent().find("Letter saved.\n"), std::string::npos);
  std::string data = read("users/bob/mailbox.f");
  // The data file wraps the letter in four \1 bytes before and after. The headers come first in
  // the order set, with a Date added on delivery, and the body ends the letter.
  ASSERT_EQ(data.substr(0, 4), std::string(4, '\1'));
  EXPECT_EQ(data.substr(data.size() - 4), std::string(4, '\1'));
  std::string letter = data.substr(4, data.size() - 8);
  EXPECT_EQ(letter.find("Subject: Hello\n"), 0u);
  EXPECT_NE(letter.find("\nFrom: alice@testbox (Alice)\n"), std::string::npos);
  EXPECT_NE(letter.find("\nDate: "), std::string::npos);
  // The last 11 characters are "\nThe body.\n".
  EXPECT_EQ(letter.substr(letter.size() - 11), "\nThe body.\n");
  mbox m;
  EXPECT_EQ(mbox_open(m, "bob", "mailbox"), 1);
  EXPECT_EQ(letters_sent, 1);
}

// Three letters to one host take hub.1, hub.2 and hub.3. The hook runs once per letter with the
// destination as its argument, and conf.exit becomes conf.queued (7 here).
TEST_F(delivery, network_letters_are_numbered_per_host_and_handed_over_once) {
  for (int i = 0; i < 3; ++i) send_to("hub!gate!carol");
  EXPECT_TRUE(exists("spool/outbox/hub.1"));
  EXPECT_TRUE(exists("spool/outbox/hub.2"));
  EXPECT_TRUE(exists("spool/outbox/hub.3"));
  EXPECT_EQ(read("hook.log"), "hub!gate!carol\nhub!gate!carol\nhub!gate!carol\n");
  EXPECT_NE(sent().find("        (Queued for UUCP delivery)\n"), std::string::npos);
  EXPECT_EQ(conf.exit, conf.queued);
  EXPECT_NE(read("admin/mail").find("To: hub!gate!carol"), std::string::npos);
  // The letter the hook got is the outbox file, with its From line.
  EXPECT_EQ(read("spool/outbox/hub.1").substr(0, 5), "From ");
  EXPECT_NE(read("hook.in").find("The body.\n"), std::string::npos);
}

// outbox_host takes the first label of the domain, the part after "%" when there is no "@", or the
// first bang hop. Bytes outside letters and digits become "_", and an empty or path-like label
// falls back to "mail".
TEST_F(delivery, outbox_names_and_labels) {
  const char* label = nullptr;
  EXPECT_EQ(outbox_host("carol@far.away.org", &label), "far");
  EXPECT_STREQ(label, "Internet");
  EXPECT_EQ(outbox_host("carol%inner@outer.org", &label), "outer");
  EXPECT_STREQ(label, "Internet");
  EXPECT_EQ(outbox_host("carol%inner", &label), "inner");
  EXPECT_STREQ(label, "Internet %-Route");
  EXPECT_EQ(outbox_host("hub!carol", &label), "hub");
  EXPECT_STREQ(label, "UUCP");
  EXPECT_EQ(outbox_host("carol@h\xe9s+t.org", &label), "h_s_t");
  EXPECT_EQ(outbox_host("carol@.org", &label), "mail");
  EXPECT_EQ(outbox_host("carol@../../etc", &label), "mail");
  write("spool/outbox/verylong.7", "");
  write("spool/outbox/verylonger.9", "");
  write("spool/outbox/VERYLONG.x", "");
  // "verylonghost" is cut to "verylong" and claims the number after the highest matching file, 7,
  // giving .8. "verylonger.9" and "VERYLONG.x" are not counted.
  EXPECT_EQ(claim_outbox_file("verylonghost"), path("spool/outbox/verylong.8"));
  // A stray file with a number past the range (a date stamp, a huge one)
  // does not stop the queue for that host.
  write("spool/outbox/hub.3", "");
  write("spool/outbox/hub.20261217120000", "");
  write("spool/outbox/hub.99999999999999999999", "");
  // hub.3 is the highest number in range, so the next claim is hub.4.
  EXPECT_EQ(claim_outbox_file("hub"), path("spool/outbox/hub.4"));
}

// Local and queued destinations are listed under one "To:", each in brackets, with a remote entry
// followed by its delivery label.
TEST_F(delivery, several_destinations_show_their_progress) {
  send_to("carol@far.org bob");
  std::string shown = sent();
  EXPECT_NE(shown.find("\nTo: [bob]\n    [carol@far.org]        (Queued for Internet delivery)\n"), std::string::npos)
      << shown;
  EXPECT_TRUE(exists("users/bob/mailbox.f"));
  EXPECT_TRUE(exists("spool/outbox/far.1"));
}

// Delivering twice appends to both targets: saved.txt holds a second "Subject: Hello" followed by
// a body, and the mailbox opens with 2 letters.
TEST_F(delivery, files_and_mailboxes_by_path) {
  std::vector<std::string> destinations{"> " + path("saved.txt"), "=x" + path("box")};
  deliver_letter(letter(), destinations);
  deliver_letter(letter(), destinations);
  std::string saved = read("saved.txt");
  EXPECT_EQ(saved.find("Subject: Hello\n"), 0u);
  EXPECT_NE(saved.find("The body.\n", saved.find("Subject: Hello", 5)), std::string::npos);
  mbox m;
  EXPECT_EQ(mbox_open(m, "", path("box")), 2);
}

}  // namespace

namespace {

// Eight forked processes each claim 20 files at once. Every file from hub.1 to hub.160 must hold
// exactly one line and hub.161 must not exist, so no two claims got the same number and none were
// skipped.
TEST_F(delivery, nodes_queueing_for_one_host_never_share_an_outbox_file) {
  constexpr int nodes = 8, each = 20;
  std::vector<pid_t> children;
  for (int n = 0; n < nodes; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int k = 0; k < each; ++k) {
        std::string file = claim_outbox_file("hub");
        FILE* f = file.empty() ? nullptr : fopen(file.c_str(), "a");
        if (!f) {
          ++failures;
          continue;
        }
        fprintf(f, "%d %d\n", n, k);
        fclose(f);
      }
      // _exit reports the failure count as the status and skips the exit handlers and stdio
      // flushing the child inherited from the test process.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 1; i <= nodes * each; ++i) {
    std::string text = read("spool/outbox/hub." + std::to_string(i));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "hub." << i << " holds " << text;
  }
  EXPECT_FALSE(exists("spool/outbox/hub." + std::to_string(nodes * each + 1)));
}

}  // namespace
