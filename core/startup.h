// The program's entry: start-up in its fixed order, then the mode the
// command line asks for.
#pragma once

int kobble_main(int argc, char** argv);
