#!/bin/bash
# The web door against telnet: time from opening the page (headless
# Chromium through playwright-core, when scripts/test.sh has installed it)
# or the connection to "Login or NEW: ", and the node's output through the
# WebSocket and through telnet, on a quiet door and with other nodes busy.
#
#   bench/door/web.sh [build directory]     (default: build)
#
# A benchmark, not a test: it reports, never fails because the machine is
# slow. CALLS=<n> sets the number of timed runs of each (default 10).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ -x "$build/bin/kobble-door" ] || { echo "no kobble-door in $build/bin" >&2; exit 1; }
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
KOBBLE_BIN=$build/bin KOBBLE_BUILD=$build KOBBLE_SOURCE=$top exec "$py" -u "$top/bench/door/web_bench.py"
