#!/bin/bash
# The web door: hand-over, shared limits, TLS and SIGHUP, bad frames, floods, bad requests, slow-loris.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/web_test.py"
