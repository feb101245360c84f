// The password file and its index.
#include "users/pwfile.h"

// Each operation here ignores its argument and returns the empty result: zero, a null record
// pointer, or false.
int initpw(const char*) { return 0; }
pwrec_ptr loadpw(int) { return nullptr; }
pwrec_ptr getpw(const std::string&) { return nullptr; }
bool savepw(pwrec&) { return false; }
int newpw() { return 0; }
int killpw(const std::string&) { return 0; }
void freepw(pwrec_ptr) {}
int findpw(std::string&) { return 0; }
