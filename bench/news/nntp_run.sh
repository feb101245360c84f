#!/bin/bash
# NNTP forums against a private INN (tests/news/inn/instance.sh): fills
# bench.small with 1,000 articles and bench.big with 100,000 the way a
# feed does (streamed), then runs bench_nntp against it.
#   bench/news/nntp_run.sh BUILD_DIR [benchmark options...]
# BUILD_DIR is a build configured with -DKOBBLE_BENCH=ON.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: nntp_run.sh BUILD_DIR}
shift
. "$top/tests/news/inn/instance.sh"
inn_find
work=$(mktemp -d /tmp/knbench.XXXXXX)
chmod 755 "$work"
trap 'inn_stop_all; rm -rf "$work"' EXIT
inn_start "$work/inn"
for g in bench.small bench.big; do
  as_news "$work/inn" "$innbin/ctlinnd" -t 30 newgroup "$g" y >/dev/null || { echo "newgroup $g failed"; exit 1; }
done
python3 "$top/bench/news/nntp_feed_fast.py" "$port" bench.small 1000 || exit 1
python3 "$top/bench/news/nntp_feed_fast.py" "$port" bench.big 100000 || exit 1
KOBBLE_NNTP="127.0.0.1:$port" "$build/bin/bench_nntp" "$@"
