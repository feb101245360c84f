#!/bin/bash
# kobble started where nobody can type (standard input a pipe, a socket, a
# file or closed; no line open) says why it ends and ends with the "fail"
# code instead of ending the call silently.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
source=${KOBBLE_SOURCE:?KOBBLE_SOURCE must name the source tree}
. "$source/tests/tools/check.sh"
sys=$(mktemp -d /tmp/knXXXXXX)
trap 'rm -rf "$sys"' EXIT
cp -R "$source/sample/." "$sys"
grep -rlI /var/lib/kobble "$sys" | while read -r f; do sed -i "s|/var/lib/kobble|$sys|g" "$f"; done
export KOBBLE=$sys/static TZ=UTC

message() { echo "kobble -- nobody can type in this call: standard input is $1, not a terminal, and no line is open"; }

out=$(echo guest | "$bin/kobble" local 2>&1); rc=$?
check "pipe" "100 $(message "a pipe")" "$rc $out"
out=$("$bin/kobble" local </dev/null 2>&1); rc=$?
check "/dev/null" "100 $(message "a device that is no terminal")" "$rc $out"
out=$("$bin/kobble" local <"$sys/static" 2>&1); rc=$?
check "a file" "100 $(message "a file")" "$rc $out"
out=$("$bin/kobble" online fred <&- 2>&1); rc=$?
check "closed" "100 $(message "closed")" "$rc $out"
out=$(python3 -c '
import socket, subprocess, sys
a, b = socket.socketpair()
r = subprocess.run([sys.argv[1], "local"], stdin=a, capture_output=True, text=True)
print(r.returncode, (r.stdout + r.stderr).strip())' "$bin/kobble"); rc=$?
check "socket" "100 $(message "a socket")" "$out"
check "no caller number taken" "1" "$(head -1 "$sys/system/data")"
finish
