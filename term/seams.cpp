/*
 * Gives term_hooks neutral defaults: no forum, article 0, no vote waiting, no known time left, no
 * protocol letter, and a time check that does nothing.
 */
#include "term/seams.h"

namespace {
std::optional<forum_values> no_forum() { return std::nullopt; }
long no_article() { return 0; }
bool no_vote() { return false; }
std::optional<int> no_time_left() { return std::nullopt; }
char no_protocol() { return 0; }
void no_timecheck() {}
}  // namespace

// Positional: the order must follow the fields of term_hook_table.
term_hook_table term_hooks = {no_forum, no_article, no_vote, no_time_left, no_protocol, no_timecheck};
