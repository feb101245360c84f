#!/bin/bash
# ltrpack -i against a mailbox the board itself wrote: hostile letters
# delivered by the incoming-mail program (kobble rmail), then the index
# rebuilt from the data file alone must equal the one the board kept,
# entry by entry.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
build=${KOBBLE_BUILD:?}
src=${KOBBLE_SOURCE:?}
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
. "$src/tests/tools/check.sh"

sys=$top/sys
cp -r "$src/sample" "$sys"
grep -rl /var/lib/kobble "$sys" | xargs sed -i "s|/var/lib/kobble|$sys|g"
export KOBBLE=$sys/static TZ=UTC
"$build/tests/mkaccount" "$KOBBLE" bob - 10 0 Bob Example
box=$sys/users/bob

long=$(head -c 600 /dev/zero | tr '\0' 'a')
letters=(
  ''                                             # empty
  'hi'                                           # no header, no line end
  $'x\n'                                         # shorter than a separator
  $'\x01\x01\x01\x01\nFrom: a\n\nseparator first\n'
  $'From: b\n\nmid-line \x01\x01\x01\x01 bytes\n\x01\x01\x01\x01\x01\n'
  "$long"$'\x01\x01\x01\x01 after a long line\n'
  $'From: c\n\n'
  $'\r\n\r\n'
  $'From: d\n\nlast one\n'
)
for l in "${letters[@]}"; do
  printf '%s' "$l" | "$bin/kobble" rmail bob
  check "accepted" 0 $?
done
live=$(od -An -v -w36 -t d4 "$box/mailbox.i" | awk '{print $1, $2}')
check "one live entry per letter" "${#letters[@]}" "$(printf '%s\n' "$live" | wc -l)"
mv "$box/mailbox.i" "$top/live.i"
"$bin/ltrpack" -i "$box/mailbox.f" >/dev/null
check "ltrpack -i" 0 $?
check "rebuilt entries" "$live" "$(od -An -v -w36 -t d4 "$box/mailbox.i" | awk '{print $1, $2}')"
check "rebuilt index, byte for byte" "$(od -c "$top/live.i")" "$(od -c "$box/mailbox.i")"
finish
