// The incoming-mail program's whole run: the recipients in argv, the letter
// on standard input, the transport's exit code as the answer.
#pragma once

int rmail_main(int argc, char** argv);
