#!/bin/bash
# Terminals found at connect through the front door: the real telnet client in tmux (ANSI, UTF-8), a scripted ANSI-BBS client (code page 437), a dumb one.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/detect_test.py"
