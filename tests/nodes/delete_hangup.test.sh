#!/bin/bash
# A sysop's call cut off while deleting an account never leaves half a deletion.
exec python3 -B "$KOBBLE_SOURCE/tests/nodes/delete_hangup.py"
