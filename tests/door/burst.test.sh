#!/bin/bash
# The front door: A burst of callers larger than the pool and a small backlog: each hears the prompt or the busy text.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" burst
