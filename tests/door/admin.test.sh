#!/bin/bash
# The front door: Limits per address and per time, SIGTERM with grace, configuration errors.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" admin
