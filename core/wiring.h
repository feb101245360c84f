// Start-up: connect the modules to each other. Lower layers (the terminal,
// the extern runner) reach the modules above them through pointers with
// neutral defaults; this is the one place that points them at the real
// operations, so that tests can point them at fakes instead.
#pragma once

void connect_modules();
