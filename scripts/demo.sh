#!/bin/sh
# Builds kobble and starts a local call on a fresh copy of the sample system
# in build-demo/sys. The copy survives the call, so you can look at its logs
# (build-demo/sys/admin) afterwards; each run starts from a new copy.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

. scripts/packages.sh
install_missing cmake g++ make libcrypt-dev

cmake -S . -B build-demo -DKOBBLE_TESTS=OFF >/dev/null
cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

demo="$top/build-demo/sys"
rm -rf "$demo"
mkdir -p "$demo"
cp -R sample/. "$demo"
# The sample names its home /var/lib/kobble (static file, forum
# directories, scripts); the copy lives here.
grep -rlI /var/lib/kobble "$demo" | while read -r f; do
  sed -i "s|/var/lib/kobble|$demo|g" "$f"
done

echo "Sample system in $demo; calling it on this terminal."
echo "Log in as guest (no password), or type new to sign up."
KOBBLE="$demo/static" exec "$top/build-demo/bin/kobble" local
