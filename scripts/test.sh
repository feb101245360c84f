#!/bin/sh
# Builds kobble from nothing and runs every test, in stages: the packages
# the tests need; the layout of the C++ files (.clang-format); the
# normal build and its tests; the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; a short pass of every fuzz target. A stage
# that fails does not stop the later ones; each says how it went, and the
# script ends with a summary and fails if any stage did.
#
# Installs, through apt-get and without the packages they only recommend,
# the Debian packages the build and the tests need when missing. The news
# server and the UUCP transport the tests talk to (inn2, inn2-inews, uucp)
# are not installed: they are unpacked into /var/cache/kobble-test
# (KOBBLE_PEERS names another place) and run from there with private
# configurations, so that no service is enabled and nothing under /etc
# changes; only the shared libraries they link are installed.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
# Nothing here reads the terminal; a closed standard input would hand
# descriptor 0 to the first file a test opens.
exec </dev/null

. scripts/packages.sh

jobs=$(nproc 2>/dev/null || echo 2)
summary=""
failed_stages=""
passed_total=0
failed_total=0
skipped_total=0
retried_total=""

# stage NAME COMMAND...: runs one stage, timed, and notes how it went.
stage() {
  name=$1; shift
  echo "== $name =="
  started=$(date +%s)
  if "$@"; then result=passed; else result=FAILED; failed_stages="${failed_stages:+$failed_stages, }$name"; fi
  took=$(($(date +%s) - started))
  echo "== $name: $result ($((took / 60))m$((took % 60))s) =="
  summary="$summary$(printf '%-22s %-7s %3dm%02ds' "$name" "$result" $((took / 60)) $((took % 60)))
"
}

packages() {
  ok=0
  install_missing cmake g++ make python3 libgtest-dev libgmock-dev libcrypt-dev zip unzip tar lrzsz lhasa arc \
    libtelnet-dev libssh-dev telnet expect openssh-client clang libclang-rt-14-dev lld tmux clang-format \
    libwebsockets-dev libssl-dev fonts-dejavu-core chromium openssl slrn || ok=1
  unpack_peers inn2 inn2-inews uucp || ok=1
  web_modules || ok=1
  return $ok
}

# The web page's terminal (web/, as its lock file pins it) and, outside
# the tree, the browser driver of the web tests (pinned).
web_modules() {
  command -v npm >/dev/null || install_missing npm || return 1
  (cd web && npm ci --no-audit --no-fund --loglevel=error) || return 1
  [ -d "$KOBBLE_PEERS/node/node_modules/playwright-core" ] ||
    npm install --prefix "$KOBBLE_PEERS/node" --no-audit --no-fund --loglevel=error playwright-core@1.65.1
}

# count_tests LOG SUITE: adds the counts of ctest's summary in LOG to the totals
# and names the tests that passed only when run again.
count_tests() {
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/')
  total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  skipped=$(grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
  passed_total=$((passed_total + total - failed - skipped))
  failed_total=$((failed_total + failed))
  skipped_total=$((skipped_total + skipped))
  retried=$(awk '/^[ 0-9\/]*Test +#[0-9]+: / {
      sub(/.*Test +#[0-9]+: /, ""); name = $1
      if (/\*\*\*/) bad[name] = 1; else if (/ Passed /) ok[name] = 1
    } END { for (n in bad) if (n in ok) printf " %s (%s)", n, suite }' suite="$2" "$1")
  [ -z "$retried" ] || echo "Passed only when run again:$retried"
  retried_total="$retried_total$retried"
}

# run_suite DIR CMAKE-OPTIONS...: builds in DIR and runs its tests.
run_suite() {
  dir=$1; shift
  rm -f "$dir/ctest.rc"
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs" || return 1
  # A test that fails is run once more before the suite fails: the
  # interop tests run real protocol programs against timeouts of their own
  # on a shared machine. Its first failure stays in the log, and the
  # summary names it.
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 --no-tests=error --repeat until-pass:2; echo $? >ctest.rc) |
    tee "$dir/ctest.log"
  rc=$(cat "$dir/ctest.rc" 2>/dev/null || echo 1)
  count_tests "$dir/ctest.log" "$dir"
  return "$rc"
}

normal() {
  run_suite build -DCMAKE_BUILD_TYPE=Release -DKOBBLE_TESTS=ON
}

sanitizer() {
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKOBBLE_SANITIZE=ON -DKOBBLE_TESTS=ON
}

fuzz() {
  KOBBLE_FUZZ_JOBS=$jobs scripts/fuzz.sh
}

# The C++ files are laid out as .clang-format says.
layout() {
  scripts/format-check.sh
}

stage packages packages
stage "layout" layout
stage "normal build" normal
stage "sanitizer build" sanitizer
stage "fuzzing (short pass)" fuzz

echo
echo "== summary =="
printf '%s' "$summary"
[ -z "$retried_total" ] || echo "Passed only when run again:$retried_total"
[ "$skipped_total" -eq 0 ] || echo "$skipped_total skipped"
echo "$passed_total passed, $failed_total failed"
if [ -n "$failed_stages" ]; then
  echo "FAILED: $failed_stages"
  exit 1
fi
