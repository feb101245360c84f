#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each on its seed
# corpus under fuzz/corpus/.
#
#   scripts/fuzz.sh            a short pass: a fixed number of runs per target
#                              (under a minute in all), as CI runs it
#   scripts/fuzz.sh SECONDS    every target for SECONDS seconds
#
# New inputs found go to build-fuzz/corpus/<target>/ (the checked-in seeds
# stay as they are); a crash, a hang or a sanitizer report stops that
# target, leaves its input in build-fuzz/artifacts/ and makes the script
# fail.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-}
runs=${KOBBLE_FUZZ_RUNS:-3000}
jobs=${KOBBLE_FUZZ_JOBS:-3}

mkdir -p build-fuzz
# The build speaks only when it fails.
if ! { cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DKOBBLE_SANITIZE=ON -DKOBBLE_FUZZ=ON -DKOBBLE_TESTS=OFF &&
       cmake --build build-fuzz -j "$jobs" --target fuzz_targets; } >build-fuzz/build.log 2>&1; then
  tail -n 40 build-fuzz/build.log
  echo "fuzz: the build failed (build-fuzz/build.log)"
  exit 1
fi

if [ -n "$seconds" ]; then
  limit="-max_total_time=$seconds"
else
  limit="-runs=$runs"
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
failed=0
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  log=build-fuzz/artifacts/$name.log
  if "$target" "$work" "fuzz/corpus/$name" $limit -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -artifact_prefix="build-fuzz/artifacts/$name-" -print_final_stats=1 >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    failed=1
  fi
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -1)
  printf '%-12s %-6s %s\n' "$name" "$result" "${done_line:-(see $log)}"
done
[ "$failed" -eq 0 ]
