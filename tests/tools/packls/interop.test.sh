#!/bin/bash
# packls against archives made by zip, GNU tar and arc, and LZH archives of
# every header level, compared with what unzip, tar, arc and lha list.
set -eu
exec python3 -B "$KOBBLE_SOURCE/tests/tools/packls/interop.py" "$KOBBLE_BIN/packls"
