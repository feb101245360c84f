// Start-up: connect the modules to each other. Every hook through which a
// lower layer reaches a higher one is assigned here and nowhere else; see
// app/wiring.cpp.
#pragma once

void connect_modules();
