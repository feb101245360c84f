#!/bin/bash
# The sysop attaches to a node from the view, detaches with the call going on, and hangs it up from the view.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/sysop_test.py" view_attach
