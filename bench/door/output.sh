#!/bin/bash
# Text to a caller through the front door: the system calls of the node's
# kobble and of the door's relay (strace) and the time the caller waits,
# from connect to "Login or NEW: ", for a help topic and for a 100 KB file
# shown with "type".
#
#   bench/door/output.sh [build directory]     (default: build)
#
# A benchmark, not a test: it reports, never fails because the machine is
# slow. Needs strace. CALLS=<n> sets the number of timed calls (default 20).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ -x "$build/bin/kobble-door" ] || { echo "no kobble-door in $build/bin (build with libtelnet first)" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
KOBBLE_BIN=$build/bin KOBBLE_BUILD=$build KOBBLE_SOURCE=$top exec "$py" "$top/bench/door/output_bench.py"
