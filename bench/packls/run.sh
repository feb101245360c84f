#!/bin/bash
# packls against unzip -l and tar tvf on archives of 10,000 entries.
#
#   bench/packls/run.sh [path/to/packls]
#
# Builds a ZIP and a TAR of 10,000 small files in a scratch directory and
# times each lister side by side, with hyperfine when it is installed and a
# plain loop otherwise. A benchmark, not a test: it reports, never fails
# because the machine is slow.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
packls=${1:-$top/build/bin/packls}
[ -x "$packls" ] || { echo "no packls at $packls (build first, or name it)" >&2; exit 1; }
packls=$(cd "$(dirname "$packls")" && pwd)/$(basename "$packls")
entries=${ENTRIES:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C

echo "Making $entries files ..."
python3 - "$work/files" "$entries" <<'EOF'
import os, sys
top, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(top, f"d{i // 500:03d}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"file{i:05d}.txt"), "w") as f:
        f.write(f"entry {i}\n" * (1 + i % 40))
EOF
(cd "$work/files" && zip -q -r -D "$work/big.zip" . &&
    find . -type f | sort | tar cf "$work/big.tar" --no-recursion -T -)
echo "big.zip: $(unzip -Z1 "$work/big.zip" | wc -l) entries, $(stat -c %s "$work/big.zip") bytes"
echo "big.tar: $(tar tf "$work/big.tar" | wc -l) entries, $(stat -c %s "$work/big.tar") bytes"

cd "$work"
if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 3 --export-markdown "$work/zip.md" \
        "$packls big.zip" "unzip -l big.zip" "unzip -v big.zip"
    hyperfine -N --warmup 3 --export-markdown "$work/tar.md" \
        "$packls big.tar" "tar tvf big.tar"
    cat "$work/zip.md" "$work/tar.md"
else
    time_it() {
        local start end runs=20
        start=$(date +%s%N)
        for _ in $(seq $runs); do "$@" >/dev/null; done
        end=$(date +%s%N)
        printf '%-40s %8.2f ms\n' "$*" "$(echo "($end - $start) / $runs / 1000000" | bc -l)"
    }
    time_it "$packls" big.zip
    time_it unzip -l big.zip
    time_it unzip -v big.zip
    time_it "$packls" big.tar
    time_it tar tvf big.tar
fi
