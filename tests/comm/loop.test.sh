#!/bin/sh
# The sample's loop script on a serial node (see loop.py).
exec python3 "$(dirname "$0")/loop.py"
