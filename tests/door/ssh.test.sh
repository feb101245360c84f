#!/bin/bash
# The front door over SSH: the OpenSSH client beside the telnet client, the host key, window changes, busy.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/door_test.py" ssh
