#!/bin/bash
# A caller pages, the view shows it, the sysop at the node's tmux console chats, gives time and hangs up.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/sysop_test.py" page_and_console
