#!/bin/bash
# The front door: scripts/demo.sh beside a running "scripts/demo.sh door" leaves the door's system alone.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" demo
