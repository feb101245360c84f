#include "term/seams.h"

namespace {
std::optional<forum_values> no_forum() { return std::nullopt; }
long no_article() { return 0; }
bool no_vote() { return false; }
std::optional<int> no_time_left() { return std::nullopt; }
char no_protocol() { return 0; }
void no_timecheck() {}
}  // namespace

std::optional<forum_values> (*current_forum_hook)() = no_forum;
long (*current_article_hook)() = no_article;
bool (*vote_waiting_hook)() = no_vote;
std::optional<int> (*time_left_hook)() = no_time_left;
char (*protocol_letter_hook)() = no_protocol;
void (*timecheck_hook)() = no_timecheck;
