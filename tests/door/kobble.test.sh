#!/bin/bash
# The front door: Real kobble behind the door: the Debian telnet client reads a forum as guest; a caller dropped mid-post; 1 MB of random bytes.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" kobble
