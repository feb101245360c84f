#!/bin/bash
# The front door is part of the default build: configuring where libtelnet
# and libssh cannot be found stops and names the Debian packages; with the
# door turned off the same configuration succeeds.
set -u
src=${KOBBLE_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hide="/usr/include;/usr/local/include;/usr/lib;/usr/lib/x86_64-linux-gnu;/usr/local/lib;/lib;/lib/x86_64-linux-gnu"

if cmake -S "$src" -B "$work/on" -DKOBBLE_TESTS=OFF -DCMAKE_IGNORE_PATH="$hide" >"$work/on.log" 2>&1; then
  echo "FAIL: the configuration went on without libtelnet and libssh"
  exit 1
fi
if ! tr -s ' \n' ' ' <"$work/on.log" | grep -q "libtelnet-dev libssh-dev.*-DKOBBLE_DOOR=OFF"; then
  echo "FAIL: the message does not name the packages and the way out:"
  cat "$work/on.log"
  exit 1
fi
if ! cmake -S "$src" -B "$work/off" -DKOBBLE_TESTS=OFF -DKOBBLE_DOOR=OFF -DCMAKE_IGNORE_PATH="$hide" \
    >"$work/off.log" 2>&1; then
  echo "FAIL: with -DKOBBLE_DOOR=OFF the configuration failed:"
  cat "$work/off.log"
  exit 1
fi
echo "ok   the front door is required unless turned off"
