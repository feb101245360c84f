#!/bin/sh
# Builds kobble from nothing and runs every test: the normal build first,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs the Debian packages the build and the tests need when missing.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake g++ make python3 libgtest-dev libgmock-dev libcrypt-dev zip unzip tar lrzsz lhasa arc; do
  have_pkg "$p" || need="$need $p"
done
if [ -n "$need" ]; then
  echo "Installing:$need"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 --no-tests=error)
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=Release -DKOBBLE_TESTS=ON
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKOBBLE_SANITIZE=ON -DKOBBLE_TESTS=ON
echo "== all tests passed =="
