#!/bin/bash
# A sysop changes or deletes the account of a caller who is on.
exec python3 -B "$KOBBLE_SOURCE/tests/nodes/accounts.py"
