#!/bin/bash
# Many callers at once: the front door side by side with a bare
# fork-and-exec server (socat starting a small static program that prints
# the login prompt).
#   - a burst of BURST callers (default 250) connecting at once, ROUNDS
#     rounds (default 3): how many heard the prompt, and the median and p99
#     time to it; through the door twice, with callers whose terminal
#     answers nothing (each node waits its second for an answer, as for a
#     dumb terminal) and with callers that answer as a terminal program
#     does, with the time to the door's first byte (its relay runs) and to
#     the node's question to the terminal (the node has started);
#   - REDIAL callers (default 32) redialling into 64 nodes for SECONDS
#     (default 10): calls, and how many found every node busy;
#   - "bye" to the connection closed, through the door.
#
#   bench/door/burst.sh [build directory]     (default: build)
#
# A benchmark, not a test: it reports, never fails because the machine is
# slow. Loopback only. Needs socat and gcc.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
[ -x "$build/bin/kobble-door" ] || { echo "no kobble-door in $build/bin" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is not installed (apt-get install socat)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -static -o "$work/prompt" "$top/bench/door/prompt.c"
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
PROMPT_PROGRAM=$work/prompt KOBBLE_BIN=$build/bin KOBBLE_BUILD=$build KOBBLE_SOURCE=$top \
  exec "$py" "$top/bench/door/burst_bench.py"
