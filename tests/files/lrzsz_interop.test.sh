#!/bin/bash
# Transfers with real lrzsz through a real call: see lrzsz_interop.py.
set -eu
exec python3 "$(dirname "$0")/lrzsz_interop.py"
