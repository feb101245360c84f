#!/bin/bash
# KVRTAB on a pseudo-terminal: the form, F10 and F9, patch files, and the
# command-line errors with their exit codes.
set -eu
exec python3 "$KOBBLE_SOURCE/tests/tools/kvrtab/kvrtab_pty.py" "$KOBBLE_BIN/KVRTAB"
