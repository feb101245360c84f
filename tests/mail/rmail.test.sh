#!/bin/bash
# The incoming-mail program as a transport runs it: recipients as
# arguments, the letter on standard input, the answer in the exit code.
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
"$build/tests/mkaccount" "$KOBBLE" carol - 10 0 Carol Example
box=$sys/users/bob

letter=$'From alice Thu Dec 17 10:00:00 2026 remote from far\nFrom: alice@far.org\nSubject: hello\n\nHi Bob.\n'
printf '%s' "$letter" | "$bin/kobble" rmail bob
check "delivered" 0 $?
sep=$'\x01\x01\x01\x01'
check "data file" "$(printf '%s%s%s' "$sep" "$letter" "$sep" | od -c)" "$(od -c < "$box/mailbox.f")"
check "index size" 36 "$(stat -c %s "$box/mailbox.i")"
check "offset and length" "4 ${#letter}" "$(od -An -t d4 -N 8 "$box/mailbox.i" | xargs)"

# Run under the name rmail, as UUCP does; two recipients.
ln -s "$bin/kobble" "$top/rmail"
printf 'From: x@y\n\nsecond\n' | "$top/rmail" bob carol
check "as rmail" 0 $?
check "bob has two" 72 "$(stat -c %s "$box/mailbox.i")"
check "carol has one" 36 "$(stat -c %s "$sys/users/carol/mailbox.i")"

# The program of its own, run directly; and kobble without it beside it
# keeps the letter for the transport to try again.
printf 'From: x@y\n\ndirect\n' | "$bin/kobble-rmail" carol
check "kobble-rmail" "0 72" "$? $(stat -c %s "$sys/users/carol/mailbox.i")"
mkdir "$top/alone"
cp "$bin/kobble" "$top/alone/kobble"
printf 'From: x@y\n\nlost?\n' | "$top/alone/kobble" rmail carol 2>"$top/err"
check "no kobble-rmail" "75 rmail: cannot run $top/alone/kobble-rmail: No such file or directory" "$? $(cat "$top/err")"
check "carol still has two" 72 "$(stat -c %s "$sys/users/carol/mailbox.i")"

# An unknown recipient bounces and nobody gets a copy.
before=$(md5sum < "$box/mailbox.f")
printf 'From: x@y\n\nthird\n' | "$bin/kobble" rmail bob nosuchuser 2>"$top/err"
check "unknown user" 67 $?
check "message" "rmail: nosuchuser: no such user" "$(cat "$top/err")"
check "nothing delivered" "$before" "$(md5sum < "$box/mailbox.f")"
printf 'From: x@y\n\nrelay\n' | "$bin/kobble" rmail carol@elsewhere.org 2>"$top/err"
check "no relaying" "67 rmail: carol@elsewhere.org: not a user of this system" "$? $(cat "$top/err")"
for r in '<carol@elsewhere.org>' 'bob,carol@elsewhere.org' '(Carol) carol@elsewhere.org'; do
  printf 'From: x@y\n\nrelay\n' | "$bin/kobble" rmail "$r" 2>"$top/err"
  check "no relaying: $r" "67 rmail: $r: not a user of this system" "$? $(cat "$top/err")"
done
check "nothing queued for relaying" "" "$(find "$sys" -path '*outbox*' -type f)"
printf 'From: x@y\n\nown host\n' | "$bin/kobble" rmail junction!bob bob@kobble.example.org 2>/dev/null
check "own host names are local, one copy" "0 108" "$? $(stat -c %s "$box/mailbox.i")"
printf 'From: x@y\n\nthrice\n' | "$bin/kobble" rmail bob BOB bob 2>/dev/null
check "a recipient named three times gets one copy" "0 144" "$? $(stat -c %s "$box/mailbox.i")"
before=$(md5sum < "$box/mailbox.f")
printf 'x' | "$bin/kobble" rmail 2>/dev/null
check "no recipients" 64 $?

# A held mailbox: try again later, nothing half-written. The holder keeps
# it until it is killed; the letter goes once the hold is seen.
python3 - "$box/mailbox.i" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(300)
PY
holder=$!
while [ ! -e "$box/mailbox.i.held" ] && kill -0 $holder 2>/dev/null; do sleep 0.05; done
# The test program waits no time for a held mailbox (KOBBLE_RMAIL_WAIT);
# the installed one waits 20 seconds.
printf 'From: x@y\n\nheld\n' | KOBBLE_RMAIL_WAIT=0 "$build/tests/kobble-rmail-test" bob 2>/dev/null
check "held mailbox" 75 $?
kill $holder 2>/dev/null; wait $holder 2>/dev/null
rm -f "$box/mailbox.i.held"
check "unchanged while held" "$before" "$(md5sum < "$box/mailbox.f")"

# Two recipients, the second mailbox held: 75, and the retry the transport
# makes with the same letter after the hold gives each exactly one copy.
# The same letter for another recipient list is another delivery.
cbox=$sys/users/carol
bob_before=$(stat -c %s "$box/mailbox.i")
carol_before=$(stat -c %s "$cbox/mailbox.i")
python3 - "$cbox/mailbox.i" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "r+b")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(300)
PY
holder=$!
while [ ! -e "$cbox/mailbox.i.held" ] && kill -0 $holder 2>/dev/null; do sleep 0.05; done
two=$'From: x@y\nMessage-ID: <retry@far>\n\nfor both\n'
printf 'From x Thu Dec 17 10:00:00 2026\n%s' "$two" | KOBBLE_RMAIL_WAIT=0 "$build/tests/kobble-rmail-test" bob carol 2>/dev/null
check "second mailbox held" "75 $((bob_before + 36)) $carol_before" \
  "$? $(stat -c %s "$box/mailbox.i") $(stat -c %s "$cbox/mailbox.i")"
check "the served one is noted" 1 "$(find "$sys" -path '*/.served/*' -type f | wc -l)"
printf '%s' "$two" | "$bin/kobble" rmail bob 2>/dev/null
check "the same letter to bob alone is another delivery" "0 $((bob_before + 72))" "$? $(stat -c %s "$box/mailbox.i")"
kill $holder 2>/dev/null; wait $holder 2>/dev/null
rm -f "$cbox/mailbox.i.held"
# The transport may date its "From " line anew for the retry.
printf 'From x Thu Dec 17 10:30:00 2026\n%s' "$two" | KOBBLE_RMAIL_WAIT=0 "$build/tests/kobble-rmail-test" bob carol 2>/dev/null
check "retry serves each once" "0 $((bob_before + 72)) $((carol_before + 36))" \
  "$? $(stat -c %s "$box/mailbox.i") $(stat -c %s "$cbox/mailbox.i")"
check "no record left once all are served" "" "$(find "$sys" -path '*/.served/*')"
served=$(find "$sys" -type d -name .served)
touch -d '8 days ago' "$served/stale" && touch "$served/recent"
printf 'From: x@y\n\nsweep\n' | "$bin/kobble" rmail carol
check "a record whose retry never came is swept after a week" "0 recent" "$? $(ls "$served")"
rm -f "$served/recent"
before=$(md5sum < "$box/mailbox.f")

# A full disk (a file size limit here): the letter is not taken.
(
  ulimit -f 1
  trap '' XFSZ
  head -c 100000 /dev/zero | tr '\0' 'x' | "$bin/kobble" rmail bob 2>/dev/null
)
check "full disk" 75 $?
check "unchanged when full" "$before" "$(md5sum < "$box/mailbox.f")"

# Hostile bytes: NULs, 8-bit, lines that begin with the separator byte,
# a 10 KB header line, a 2 MB body. Stored whole; separators only where
# they belong.
python3 - "$top/evil" <<'PY'
import sys
body = b"From: evil@far\nX-Long: " + b"h" * 10240 + b"\n\n" + b"nul\0here \xe9\xff\n\x01\x01\x01\x01fake\nx\x01y\n" + b"z" * (2 << 20) + b"\n"
open(sys.argv[1], "wb").write(body)
PY
"$bin/kobble" rmail bob < "$top/evil"
check "hostile letter" 0 $?
check "count" 252 "$(stat -c %s "$box/mailbox.i")"
python3 - "$box" "$top/evil" <<'PY'
import struct, sys
box, evil = sys.argv[1], open(sys.argv[2], "rb").read()
data = open(box + "/mailbox.f", "rb").read()
idx = open(box + "/mailbox.i", "rb").read()
off, ln = struct.unpack("<ii", idx[216:224])
stored = data[off:off + ln]
assert stored == evil.replace(b"\n\x01\x01\x01\x01fake", b"\n??\x01\x01fake").replace(b"\nx\x01y", b"\nx?y"), "letter changed"
assert data[off + ln:off + ln + 4] == b"\x01" * 4 and off + ln + 4 == len(data)
PY
check "stored whole" 0 $?
cp "$box/mailbox.f" "$top/copy.f"
"$bin/ltrpack" -i "$top/copy.f" >/dev/null
check "ltrpack -i agrees" "$(od -c < "$box/mailbox.i")" "$(od -c < "$top/copy.i")"
finish
