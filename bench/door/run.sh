#!/bin/bash
# The front door against a bare kobble: time from connect to "Login or NEW: "
# (telnet through kobble-door, and kobble online on a pseudo-terminal of its
# own), and connections per second the door accepts.
#
#   bench/door/run.sh [build directory]     (default: build)
#
# A benchmark, not a test: it reports, never fails because the machine is
# slow. CALLS=<n> sets the number of timed calls (default 40).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ -x "$build/bin/kobble-door" ] || { echo "no kobble-door in $build/bin (build with libtelnet first)" >&2; exit 1; }
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
KOBBLE_BIN=$build/bin KOBBLE_BUILD=$build KOBBLE_SOURCE=$top exec "$py" "$top/bench/door/door_bench.py"
