#!/bin/sh
# Builds kobble from nothing and runs every test: the normal build first,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs the Debian packages the build and the tests need when missing.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

. scripts/packages.sh
install_missing cmake g++ make python3 libgtest-dev libgmock-dev libcrypt-dev zip unzip tar lrzsz lhasa arc \
  libtelnet-dev libssh-dev telnet expect openssh-client uucp clang libclang-rt-14-dev lld
install_inn

jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # A test that fails is run once more before the suite fails: the
  # interop tests run real protocol programs against timeouts of their own
  # on a shared machine. Its first failure stays in the log.
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 --no-tests=error --repeat until-pass:2)
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=Release -DKOBBLE_TESTS=ON
echo "== sanitizer build =="
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DKOBBLE_SANITIZE=ON -DKOBBLE_TESTS=ON
echo "== fuzzing (short pass) =="
KOBBLE_FUZZ_JOBS=$jobs scripts/fuzz.sh
echo "== all tests passed =="
