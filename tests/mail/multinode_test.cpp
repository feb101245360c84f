// Eight processes deliver into one mailbox while its owner purges every
// letter it counted, over and over: afterwards every letter is either
// purged (seen once, whole, before it went) or still there, whole, exactly
// once, and the index matches the data file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "sections/mail/mailbox.h"
#include "tests/mail/mail_fixture.h"

namespace {

constexpr int nodes = 8;
constexpr int letters_each = 100;

std::string letter_text(int node, int k) {
  std::string filler(static_cast<size_t>((node * 3701 + k * 1013) % 9500), 'x');
  return "From: node" + std::to_string(node) + "\n\nletter " + std::to_string(k) + " of node " + std::to_string(node) +
         "\n" + filler + "\n";
}

// Every letter of the mailbox, read under the read hold.
std::vector<std::string> letters_of(mbox& m, long count) {
  std::vector<std::string> out;
  if (count == 0 || !share_mail(m)) return out;
  for (long k = 1; k <= count; ++k) {
    mail_entry e;
    if (!get_entry(m, k, e)) break;
    std::string bytes(static_cast<size_t>(e.length), '\0');
    if (pread(fileno(m.data_file.get()), bytes.data(), bytes.size(), e.offset) != e.length) break;
    out.push_back(bytes);
  }
  mbox_release(m);
  return out;
}

}  // namespace

TEST_F(mail_test, eight_nodes_deliver_while_the_owner_purges) {
  std::map<std::string, int> expected;
  for (int n = 0; n < nodes; ++n)
    for (int k = 0; k < letters_each; ++k) expected[letter_text(n, k)] = 0;

  std::vector<pid_t> children;
  for (int n = 0; n < nodes; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int k = 0; k < letters_each; ++k) failures += deliver("bob", letter_text(n, k)) != 0;
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }

  std::map<std::string, int> purged;
  int rounds = 0, running = nodes;
  while (running > 0 || rounds == 0) {
    mbox m;
    long count = mbox_open(m, "bob", "mailbox");
    for (const auto& l : letters_of(m, count)) ++purged[l];
    mark_letters(m, 1, 1, count);
    mbox_close(m);
    ++rounds;
    for (pid_t& pid : children) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
        --running;
      }
    }
  }
  sent();

  mbox m;
  long count = mbox_open(m, "bob", "mailbox");
  std::vector<std::string> left = letters_of(m, count);
  for (const auto& l : left) ++purged[l];
  for (const auto& [text, times] : purged) {
    ASSERT_TRUE(expected.count(text)) << "a letter that was never delivered: " << text.substr(0, 40);
    expected[text] += times;
  }
  for (const auto& [text, times] : expected) EXPECT_EQ(times, 1) << text.substr(0, 30);
  EXPECT_GT(rounds, 1);

  // The files are exactly the letters left, in the format.
  EXPECT_EQ(read("users/bob/mailbox.f"), expected_data(left));
  EXPECT_EQ(read("users/bob/mailbox.i"), expected_index(left));
  if (const char* bin = getenv("KOBBLE_BIN"); bin && !left.empty()) {
    write("copy.f", read("users/bob/mailbox.f"));
    std::string cmd = std::string(bin) + "/ltrpack -i " + path("copy.f") + " >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(read("copy.i"), read("users/bob/mailbox.i"));
  }
}
