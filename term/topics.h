// The help, info and words trees: a directory under the system root holds
// one file per topic, a "menu" listing them, and a subdirectory (with its
// own "menu") per group of topics.
#pragma once
#include <string>

// The help and info commands: with an argument text, show the topic it
// names (its first word); without one, show the menu
// and ask for topics until the caller leaves. Title (empty for none) names
// the group in the prompt.
void topic_dialogue(const std::string& dir, const std::string& argument, const std::string& title);
// One topic of the tree dir ("help", "info", "words", or a group below
// them); a group runs its own dialogue.
void show_topic(const std::string& dir, const std::string& argument, const std::string& topic);
