#!/bin/bash
# The web door: a guest's call in headless Chromium, read back by telnet; the closed tab; sixteen pages at once.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
exec "$py" "$(dirname "$0")/browser_test.py"
