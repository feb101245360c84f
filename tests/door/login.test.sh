#!/bin/bash
# The front door: Real kobble tells the door when its caller has logged in.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" login
