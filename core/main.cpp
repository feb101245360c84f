// kobble: one call per run. See core/startup.cpp.
#include "core/startup.h"

int main(int argc, char** argv) { return kobble_main(argc, argv); }
