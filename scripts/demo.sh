#!/bin/sh
# Builds kobble and starts a local call on a fresh copy of the sample system
# in build-demo/sys. The copy survives the call, so you can look at its logs
# (build-demo/sys/admin) afterwards; each run starts from a new copy.
# "scripts/demo.sh door" starts the network front door on the copy instead:
# callers connect with telnet (port 2323) or ssh (port 2222) until Ctrl-C.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

. scripts/packages.sh
install_missing cmake g++ make libcrypt-dev
[ "${1:-}" = door ] && install_missing libtelnet-dev libssh-dev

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

if [ "${1:-}" = door ]; then
  conf="$top/build-demo/door.conf"
  sed -e 's/^telnet:.*/telnet: 127.0.0.1:2323/' -e 's/^ssh:.*/ssh: 127.0.0.1:2222/' \
    -e "s|^#program:.*|program: $top/build-demo/bin/kobble|" "$demo/door.conf" >"$conf"
  # A kobble that cannot yet open the line named by KOBBLE_LINE serves the
  # caller on its console instead.
  grep -q KOBBLE_LINE "$top/build-demo/bin/kobble" || sed -i 's/^handover:.*/handover: console/' "$conf"
  echo "Sample system in $demo; its front door is open until Ctrl-C:"
  echo "    telnet localhost 2323        or    ssh -p 2222 guest@localhost"
  echo "Log in as guest (no password), or type new to sign up."
  exec "$top/build-demo/bin/kobble-door" "$conf"
fi
echo "Sample system in $demo; calling it on this terminal."
echo "Log in as guest (no password), or type new to sign up."
KOBBLE="$demo/static" exec "$top/build-demo/bin/kobble" local
