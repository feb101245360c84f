#!/bin/bash
# The sample system's protocol scripts against real lrzsz: a download
# through send-files meets an upload through receive-file over a pair of
# pipes, as a caller's program would on the line.
set -eu
bin="$KOBBLE_SOURCE/sample/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/area" "$work/up"
head -c 70000 /dev/urandom > "$work/area/Game.ZIP"
printf 'readme\n' > "$work/area/readme.txt"
mkfifo "$work/to_receiver" "$work/to_sender"

fail() { echo "FAIL: $*"; exit 1; }

# transfer PROTOCOL PATTERN NAME: send PATTERN from the area, receive it as
# NAME in the upload directory; both exit codes must be 0. (The pipes are
# opened in the same order on both sides, or the opens wait for each other.)
transfer() {
  (cd "$work/area" && timeout 60 "$bin/send-files" "$1" "$2" >"$work/to_receiver" <"$work/to_sender" 2>/dev/null) &
  local sender=$!
  local rc=0
  (cd "$work/up" && timeout 60 "$bin/receive-file" "$1" "$3" <"$work/to_receiver" >"$work/to_sender" 2>/dev/null) || rc=$?
  wait "$sender" || fail "send-files $1 $2 ended with $?"
  [ "$rc" -eq 0 ] || fail "receive-file $1 $3 ended with $rc"
}

transfer z '*.ZIP' mine.zip
cmp "$work/area/Game.ZIP" "$work/up/mine.zip" || fail "ZMODEM upload differs"
transfer y readme.txt notes.txt
cmp "$work/area/readme.txt" "$work/up/notes.txt" || fail "YMODEM upload differs"
# XMODEM pads to whole blocks; the data must be there.
transfer x Game.ZIP x.zip
cmp -n 70000 "$work/area/Game.ZIP" "$work/up/x.zip" || fail "XMODEM upload differs"
ls -A "$work/up" | grep -q '^\.upload' && fail "work directory left behind"

# Refusals: nothing matches; a name that exists is never overwritten.
(cd "$work/area" && "$bin/send-files" z '*.arc' </dev/null >/dev/null 2>&1) && fail "send-files sent nothing with success"
(cd "$work/up" && "$bin/receive-file" z mine.zip </dev/null >/dev/null 2>&1) && fail "receive-file overwrote a file"
cmp "$work/area/Game.ZIP" "$work/up/mine.zip" || fail "existing upload changed"
echo "1 passed, 0 failed"
