#!/bin/bash
# Hostile words against every hand-off of the files section: see handoff_words.py.
set -eu
exec python3 "$(dirname "$0")/handoff_words.py"
