#!/bin/bash
# A hang-up just after confirming signup never leaves a half-made account.
exec python3 -B "$KOBBLE_SOURCE/tests/nodes/signup_hangup.py"
