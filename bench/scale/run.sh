#!/bin/bash
# The scale benchmarks in one command: builds a Release tree with the
# benchmarks and runs each, every one printing the ratio it is judged by.
#
#   bench/scale/run.sh [build directory]      (default build-bench)
#
# Lock waits and posting are timed in the system's temporary directory
# (TMPDIR): on a tmpfs they show the program rather than the disk.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build-bench}
cmake -S "$top" -B "$build" -DKOBBLE_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j3 --target kobble pwkeep bench_post bench_lock bench_startup bench_hangup >/dev/null

echo "== Saving a post and entering a forum of 1,000 / 10,000 / 100,000 articles (quiet, after another call posted, after the feed added one)"
"$build/bin/bench_post"
echo
echo "== 8 calls posting 50 articles each into one forum: quiet, then with 4 and 16 busy loops; one call alone with 16;"
echo "   back to back, then paced as callers are (10 ms between a node's saves, give or take half)"
for think in 0 10; do
  "$build/bin/bench_lock" 8 50 0 $think
  "$build/bin/bench_lock" 8 50 4 $think
  "$build/bin/bench_lock" 8 50 16 $think
  "$build/bin/bench_lock" 1 200 16 $think
done
echo
echo "== Start-up to the login prompt: 100,000 accounts, 1,000 forums"
"$here/startup.sh" "$build"
echo
echo "== pwkeep index of 100,000 accounts (the wide index), then pwkeep check"
"$top/bench/pwkeep/index.sh" "$build" 100000
echo; echo "== Hanging up at the login prompt: the call ends by its first thrown exception"; "$here/hangup.sh" "$build"
