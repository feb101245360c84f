// kobble-msg: a short message from one caller to another who is on now, run as an
// extern command with the sender's node number first (the extern entry
// gives it, never the caller): "kobble-msg <node> [name [text...]]". What is not
// on the command line is asked for. The message waits at the other node
// and is shown there at the caller's next prompt.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/node_state.h"
#include "tools/sysview/nodes_dir.h"

namespace {

std::string ask(const char* question, size_t most) {
  printf("%s", question);
  fflush(stdout);
  std::string answer;
  int c;
  while ((c = getchar()) != EOF && c != '\n' && c != '\r')
    if (answer.size() < most) answer += static_cast<char>(c);
  return answer;
}

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  long from = argc > 1 ? strtol(argv[1], &end, 10) : -1;
  if (argc < 2 || *end || from < 0 || from > 999) {
    fprintf(stderr, "usage: kobble-msg node [name [text...]]\n");
    return 2;
  }
  std::string dir = nodes_dir_from_static();
  std::string to = argc > 2 ? argv[2] : trim(ask("\nTo whom? ", 32));
  std::string text;
  for (int i = 3; i < argc; ++i) {
    if (i > 3) text += ' ';
    text += argv[i];
  }
  if (to.empty()) return 0;
  if (text.empty()) text = trim(ask("Message? ", 4 * max_message_text));
  if (text.empty()) {
    printf("Nothing sent.\n");
    return 0;
  }
  if (text.size() > max_message_text) printf("Note: TRUNCATED\n");
  std::string shown = printable_message(to);
  switch (send_node_message(dir, static_cast<int>(from), to, text, time(nullptr))) {
    case send_result::sent: printf("Message sent to %s.\n", shown.c_str()); return 0;
    case send_result::no_such_caller: printf("%s is not on-line now. Message not sent.\n", shown.c_str()); return 1;
    case send_result::flood: printf("Too many messages. Wait a minute and try again.\n"); return 1;
    case send_result::too_many_waiting:
      printf("%s has too many messages waiting. Message not sent.\n", shown.c_str());
      return 1;
    case send_result::failed: break;
  }
  printf("Message could not be sent.\n");
  return 1;
}
