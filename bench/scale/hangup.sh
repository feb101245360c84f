#!/bin/bash
# Hanging up at the login prompt on a copy of the sample system (see
# hangup_bench.cpp): the median time from the close of the caller's terminal
# to the end of the program, then, where valgrind is installed, the
# instructions of that hang-up.
#
#   bench/scale/hangup.sh [build directory] [runs]
set -eu
build=${1:-build}
runs=${2:-50}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build/bin" && pwd)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
static=$(python3 - "$here/../.." "$top/sys" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "session"))
from driver import prepare_system
print(prepare_system(os.path.join(sys.argv[1], "sample"), sys.argv[2]))
PY
)
"$bin/bench_hangup" "$static" "$runs"
if command -v valgrind >/dev/null && command -v callgrind_control >/dev/null; then
  "$bin/bench_hangup" "$static" --callgrind
fi
