#!/bin/bash
# Two callers through the door see each other in who, message each other at the next prompt, a flood is cut off, a message to one who left is refused.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/sysop_test.py" who_and_messages
