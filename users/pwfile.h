// The password file and its B-tree index: the operations on accounts that
// the BBS, pwkeep and acctup share.
#pragma once
#include <functional>
#include <string>

#include "users/pwrec.h"

// Record operations (the password file).
int initpw(const char* mode);
pwrec_ptr loadpw(int recno);
pwrec_ptr getpw(const std::string& name);
bool savepw(pwrec& rec);
int newpw();
int killpw(const std::string& name);
void freepw(pwrec_ptr rec);

// Index operations.
int findpw(std::string& name);
