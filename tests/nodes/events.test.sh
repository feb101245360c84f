#!/bin/bash
# Eight nodes sharing one schedule: each due event runs on exactly one.
exec python3 -B "$KOBBLE_SOURCE/tests/nodes/events.py"
