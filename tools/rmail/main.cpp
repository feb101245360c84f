/*
 * Entry point of kobble-rmail; rmail_main does the whole run.
 */
#include "tools/rmail/rmail.h"

int main(int argc, char** argv) { return rmail_main(argc, argv); }
