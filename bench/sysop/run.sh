#!/bin/bash
# The sysop's view with 64 nodes changing state: the time from a node's
# change (its state file renamed into place) to the view printing it, and
# the CPU the view uses over 30 s with nothing changing.
#
#   bench/sysop/run.sh [build directory]     (default: build)
#
# A benchmark, not a test: it reports, never fails because the machine is
# slow. NODES, CHANGES (timed changes) and IDLE (seconds) can be set.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ -x "$build/bin/sysview" ] || { echo "no sysview in $build/bin" >&2; exit 1; }
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
KOBBLE_BIN=$build/bin KOBBLE_BUILD=$build KOBBLE_SOURCE=$top exec "$py" "$top/bench/sysop/view_bench.py"
