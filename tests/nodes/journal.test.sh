#!/bin/bash
# Two callers editing the journal at once lose neither edit.
exec python3 -B "$KOBBLE_SOURCE/tests/nodes/journal.py"
