#!/bin/bash
# A node killed with -9 drops off the list of who is on.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/sysop_test.py" killed_node
