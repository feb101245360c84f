#!/bin/sh
# Builds kobble and starts a local call on a fresh copy of the sample system
# in build-demo/sys. The copy survives the call, so you can look at its logs
# (build-demo/sys/admin) afterwards; each run starts from a new copy.
# "scripts/demo.sh door" starts the network front door on a copy of its own,
# build-demo/door/sys: callers connect with telnet (port 2323), ssh (port
# 2222) or a web browser (http://localhost:8023/) until Ctrl-C. The two demos never share a copy, and a demo that is
# still running keeps its copy: a second one of the same kind is refused.
#
# KOBBLE_DEMO_DIR puts the copies elsewhere, KOBBLE_DEMO_BIN uses programs
# built already instead of building, KOBBLE_DEMO_TELNET, KOBBLE_DEMO_SSH and
# KOBBLE_DEMO_WEB move the door's ports (host:port).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mode=${1:-local}
case "$mode" in
  local|door) ;;
  *) echo "usage: scripts/demo.sh [door]" >&2; exit 2 ;;
esac

base=${KOBBLE_DEMO_DIR:-$top/build-demo}
bin=${KOBBLE_DEMO_BIN:-}
if [ -z "$bin" ]; then
  . scripts/packages.sh
  install_missing cmake g++ make libcrypt-dev libtelnet-dev libssh-dev libwebsockets-dev libssl-dev \
    fonts-dejavu-core
  # The web page's terminal, from npm as its lock file pins it.
  if [ ! -d web/node_modules/@xterm/xterm ]; then
    command -v npm >/dev/null || install_missing npm
    (cd web && npm ci --no-audit --no-fund >/dev/null)
  fi
  cmake -S . -B build-demo -DKOBBLE_TESTS=OFF >/dev/null
  cmake --build build-demo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  bin="$top/build-demo/bin"
fi

if [ "$mode" = door ]; then
  home="$base/door"
else
  home="$base"
fi
demo="$home/sys"
mkdir -p "$home"
# The lock lives beside the copy and is held, on descriptor 9, by the demo
# and what it becomes (kobble, or the door and its relays) until it ends.
exec 9>"$home/demo.lock"
if ! flock -n 9; then
  echo "scripts/demo.sh: a $mode demo is still running on $demo; it is left as it is." >&2
  echo "End that one first (Ctrl-C in its terminal), or call it." >&2
  exit 1
fi

rm -rf "$demo"
mkdir -p "$demo"
cp -R sample/. "$demo"
# The sample names its home /var/lib/kobble (static file, forum
# directories, scripts); the copy lives here.
grep -rlI /var/lib/kobble "$demo" | while read -r f; do
  sed -i "s|/var/lib/kobble|$demo|g" "$f"
done

if [ "$mode" = door ]; then
  conf="$home/door.conf"
  sed -e "s/^telnet:.*/telnet: ${KOBBLE_DEMO_TELNET:-127.0.0.1:2323}/" \
    -e "s/^ssh:.*/ssh: ${KOBBLE_DEMO_SSH:-127.0.0.1:2222}/" \
    -e "s/^web:.*/web: ${KOBBLE_DEMO_WEB:-127.0.0.1:8023}/" \
    -e "s|^#program:.*|program: $bin/kobble|" "$demo/door.conf" >"$conf"
  # A kobble that cannot yet open the line named by KOBBLE_LINE serves the
  # caller on its console instead.
  grep -q KOBBLE_LINE "$bin/kobble" || sed -i 's/^handover:.*/handover: console/' "$conf"
  echo "Sample system in $demo; its front door is open until Ctrl-C:"
  echo "    telnet localhost 2323        or    ssh -p 2222 localhost"
  echo "    or point a web browser at    http://localhost:8023/"
  echo "Log in as guest (no password), or type new to sign up."
  exec "$bin/kobble-door" "$conf"
fi
echo "Sample system in $demo; calling it on this terminal."
echo "Log in as guest (no password), or type new to sign up."
KOBBLE="$demo/static" exec "$bin/kobble" local
