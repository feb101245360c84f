#!/bin/bash
# The NNTP client against a news server that misbehaves on demand
# (fake_server.py), and against none at all: every failure is told to the
# caller and logged, nothing hangs, the call goes on.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/knntpf.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$1"; }
# start NAME [MODE]: a fake server; its port in NNTP_PORT.
start() {
  python3 "$here/fake_server.py" "$work/$1.port" ${2:-} &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$1.port" ] && break; sleep 0.1; done
  NNTP_PORT=$(cat "$work/$1.port")
  export NNTP_PORT
}
failed=0

start hostile
session "$here/hostile.session" || { echo "FAIL: the hostile server"; failed=1; }
connects=$(wc -l <"$work/hostile.port.log")
# The dropped connection is made again once for each article; the cut and
# stalled ones once each: a handful, not one per command.
[ "$connects" -le 8 ] || { echo "FAIL: $connects connections"; failed=1; }

# The table of servers that cannot be had: what the caller is told.
free_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
while IFS='|' read -r name mode why; do
  if [ "$mode" = none ]; then export NNTP_PORT=$free_port; else start "$name" "$mode"; fi
  sed "s|@WHY@|$why|g" "$here/unreachable.session.in" >"$work/$name.session"
  session "$work/$name.session" || { echo "FAIL: $name"; failed=1; }
  # The second try within the same call does not connect (and wait) again.
  if [ -e "$work/$name.port.log" ]; then
    connects=$(wc -l <"$work/$name.port.log")
    [ "$connects" -eq 1 ] || { echo "FAIL: $name: $connects connections"; failed=1; }
  fi
done <<'TABLE'
down|none|cannot connect to 127.0.0.1
silent|silent|the news server did not answer in time
garbage|garbage|the news server's answer is malformed
TABLE
[ "$failed" = 0 ] && echo ok
exit $failed
