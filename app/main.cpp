// kobble: one call per run. See app/startup.cpp.
#include "app/startup.h"

int main(int argc, char** argv) { return kobble_main(argc, argv); }
