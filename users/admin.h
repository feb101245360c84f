// Account administration from inside the BBS: the admin command, the
// validation of new users and the caller's own preferences, all through one
// table-driven account editor.
#pragma once
#include <string>

#include "base/pwrec.h"

// Result codes of an admin command.
enum admin_result {
  admin_ok = 0,
  admin_not_command = -1,
  admin_few_arguments = -2,
  admin_no_user = -3,
  admin_user_exists = -4,
  admin_no_default = -5,
  admin_no_room = -6
};

// The commands as typed at the prompt: "admin [cmd arg1 arg2]", "validate",
// "prefs".
void admin_command(const std::string& rest);
void validate_command();
void prefs_command();

// One admin command; the result code (messages are shown by admin_command).
int admincmd(const std::string& word, std::string arg1, std::string arg2);
// Copy an account to a new name (signup uses it with "default").
int admin_copy_account(const std::string& from, const std::string& to);
int admin_add_account(const std::string& name);
// A new account under the name from rec: a new slot, the record written
// whole, then the name indexed. admin_ok, admin_user_exists (the slot is
// left deleted) or admin_no_user (no slot could be had or written).
int admin_place_account(pwrec& rec, const std::string& name);
int admin_delete_account(const std::string& name);

// The validation queue ("validate" in the system directory), shared by
// every node: signup appends a name, validate takes a name out the moment
// its account was dealt with. Both work under the queue's lock, so that
// the queue stays whole however the nodes' turns fall. unqueue_validation
// is false (reported) when the queue could not be rewritten.
void queue_for_validation(const std::string& name);
bool unqueue_validation(const std::string& name);

// The editor over an item list; true when anything changed.
enum class item_list { security, files, news, terminal, restrictions, profile, misc, validation, preferences };
bool editlist(pwrec& rec, item_list list);
