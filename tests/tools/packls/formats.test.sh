#!/bin/bash
# packls on archives built byte by byte: exact lines of every format, names
# and patterns, the device refusal, and damaged archives of every kind.
set -eu
exec python3 -B "$KOBBLE_SOURCE/tests/tools/packls/formats.py" "$KOBBLE_BIN/packls"
