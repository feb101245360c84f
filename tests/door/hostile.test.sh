#!/bin/bash
# The front door: Option floods, cut sequences, 1 MB of random bytes, a caller who never reads.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" hostile
