#!/bin/bash
# The front door: 16 callers at once each post an article; the 17th gets the busy text.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" sixteen
