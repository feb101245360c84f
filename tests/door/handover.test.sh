#!/bin/bash
# The front door: The hand-over seen from the node's side (a stand-in for kobble): options, TERM, window sizes, Enter, 0xFF, hang-ups both ways, in every hand-over mode.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" probe
