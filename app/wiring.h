// Start-up: connect the modules to each other. Every hook (a pointer
// through which a lower layer reaches a higher one, or a test a fake) is
// assigned here and nowhere else; see app/wiring.cpp.
#pragma once

void connect_modules();
