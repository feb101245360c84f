/*
 * Finds topics in a directory tree under conf.kobble and either types a topic's file or, when the
 * topic is a subdirectory holding a "menu" file, opens a nested prompt for that group.
 * topic_dialogue shows a menu and loops on the caller's answers, passing each to show_topic.
 * show_topic turns an answer into a path and calls topic_dialogue again for a group, so leaving an
 * inner prompt returns to the prompt of the level above.
 */
#include "term/topics.h"

#include <sys/stat.h>

#include <vector>

#include "base/settings.h"
#include "platform/file_names.h"
#include "platform/text.h"
#include "term/line_input.h"
#include "term/seams.h"
#include "term/term_io.h"
#include "term/text_files.h"

namespace {

// Splits on '/' and drops empty pieces, so "a//b/" gives {"a", "b"} and "" or "/" gives none; the
// loop runs up to p == size so that a last piece with no slash after it is still taken.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= path.size()) {
    size_t e = path.find('/', p);
    if (e == std::string::npos) e = path.size();
    if (e > p) parts.push_back(path.substr(p, e - p));
    p = e + 1;
  }
  return parts;
}

// A path below the system root, each component cut to "pathwidth".
std::string relative_path(const std::vector<std::string>& parts) {
  std::string path;
  // With pathwidth 8, {"help", "verylongname"} gives "/help/verylong"; a pathwidth of zero or less
  // keeps every name whole.
  for (const std::string& part : parts) path += "/" + (conf.pathwidth > 0 ? part.substr(0, conf.pathwidth) : part);
  return path;
}

bool is_file(const std::string& path) {
  struct stat st {};
  // The name matches whatever its case through file_in_any_case, and a directory of that name
  // counts as absent.
  return stat(file_in_any_case(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Answers that leave the topic prompt.
bool leaves(const std::string& answer) {
  if (answer.empty() || answer[0] == ' ' || answer[0] == '.') return true;
  if (answer.find_first_of("/\\*") != std::string::npos) return true;
  return answer == "q" || answer == "Q";
}

}  // namespace

void topic_dialogue(const std::string& dir, const std::string& argument, const std::string& title) {
  if (!argument.empty()) {
    show_topic(dir, argument, split_line(argument).word(0));
    return;
  }
  std::string topic = "menu";
  std::string text = argument;
  for (;;) {
    show_topic(dir, text, topic);
    term_printf("\n");
    term_hooks.timecheck();
    if (title.empty())
      term_input("Topic? ");
    else
      term_input("%s Topic? ", to_upper(title).c_str());
    std::string answer = input_line.text;
    if (leaves(answer)) return;
    // leaves has already returned on an empty answer, so answer[0] exists here; '?' goes back to
    // this level's menu with the original argument.
    if (answer[0] == '?') {
      topic = "menu";
      text = argument;
    } else {
      topic = answer;
      text = answer;
    }
  }
}

void show_topic(const std::string& dir, const std::string& argument, const std::string& topic) {
  if (topic.find_first_of("/\\") != std::string::npos || (!topic.empty() && topic[0] == '.')) return;
  std::string t = to_lower(topic);
  for (char& c : t)
    if (c == ' ') c = '/';
  // Words typed one after the other walk into groups; none of them may
  // walk out of the tree ("..") or into hidden files.
  std::vector<std::string> words = components(t);
  if (words.empty()) return;
  for (const std::string& w : words)
    if (w[0] == '.') return;

  std::vector<std::string> parts = components(to_lower(dir));
  parts.insert(parts.end(), words.begin(), words.end());
  // Example: dir "help" and topic "Net Mail" give words {net, mail}, file "/help/net/mail" and
  // menu conf.kobble + "/help/net/mail/menu".
  std::string file = relative_path(parts);
  parts.push_back("menu");
  std::string menu = conf.kobble + relative_path(parts);

  // A group is tried before a plain file, so a name that is both opens the group; its prompt is
  // titled with the last word and receives the argument's rest from split_line.
  if (is_file(menu)) {
    std::string group = to_lower(dir);
    for (const std::string& w : words) group += "/" + w;
    topic_dialogue(group, split_line(argument).rest, words.back());
    return;
  }
  if (file.find("..") == std::string::npos && is_file(conf.kobble + file)) {
    type_file(conf.kobble + file);
    return;
  }
  term_printf("No information on that topic.\n");
}
