#!/bin/bash
# Benchmark: "pwkeep index" over a password file of many accounts (100,000
# by default), names in random order, then "pwkeep check" over the result.
# Prints the wall-clock seconds of each. Not a test: nothing fails for being
# slow.
#
#   bench/pwkeep/index.sh [build directory] [number of records]
#
# Past 32,767 records pwkeep builds the wide index. Judged by: the seconds
# of "pwkeep index" over 2 (at 100,000 records within 1, that is under 2 s).
set -eu
build=${1:-build}
count=${2:-100000}
bin=$(cd "$build/bin" && pwd)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/kobble/admin" "$top/users"
printf 'kobble: %s/kobble\nuser: %s/users\nnode: bench\n' "$top" "$top" >"$top/static"
export KOBBLE=$top/static

python3 - "$top/kobble/admin/password" "$count" <<'PY'
import random, struct, sys
path, count = sys.argv[1], int(sys.argv[2])
names = ["u%09d" % i for i in range(count)]
random.Random(1).shuffle(names)
with open(path, "wb") as f:
    f.write(b"Kobble Password File V2\n\x1a".ljust(1024, b"\0"))
    for name in names:
        rec = bytearray(1024)
        rec[0:len(name)] = name.encode()
        struct.pack_into("<b", rec, 280, 3)
        f.write(rec)
PY

timed() {  # label command...
  local start end
  start=$(date +%s.%N)
  "$@" >"$top/out"
  end=$(date +%s.%N)
  printf '%-28s %6.2f s\n' "$(basename "$1") $2" "$(echo "$end - $start" | bc)"
}
echo "password file: $count records, $(stat -c %s "$top/kobble/admin/password") bytes"
start=$(date +%s.%N)
"$bin/pwkeep" index >"$top/out"
index_seconds=$(echo "$(date +%s.%N) - $start" | bc)
printf '%-28s %6.2f s\n' "pwkeep index" "$index_seconds"
grep '^pwkeep' "$top/out" | sed 's/^/  /'
echo "index file: $(stat -c %s "$top/kobble/admin/index") bytes"
timed "$bin/pwkeep" check
tail -1 "$top/out" | sed 's/^/  /'
printf 'ratio index seconds / 2:      %.2f (goal: below 1)\n' "$(echo "$index_seconds / 2" | bc -l)"
