#!/bin/bash
# Real UUCP (Taylor UUCP, with a private configuration) both ways, and an
# Internet letter through the sample's "mail" hook to sendmail:
#   - alice writes to neighbour!carol: the job that uustat lists carries
#     the letter as its data;
#   - alice writes to carol@far.org: the hook runs sendmail -i with that
#     envelope recipient and the letter on its input;
#   - a neighbour's rmail job, run by uuxqt, lands in bob's mailbox.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
build=${KOBBLE_BUILD:?}
src=${KOBBLE_SOURCE:?}
# Taylor UUCP from the tree scripts/test.sh unpacks Debian's uucp into
# (nothing of it installed, no service enabled), else an installed one.
uucp_root=${KOBBLE_PEERS:-/var/cache/kobble-test}/root
[ -x "$uucp_root/usr/bin/uux" ] || uucp_root=""
if [ "$(id -u)" != 0 ] || [ ! -x "$uucp_root/usr/bin/uux" ] || [ ! -x "$uucp_root/usr/sbin/uuxqt" ]; then
  echo "SKIPPED: needs root and Taylor UUCP (uux, uuxqt; scripts/test.sh unpacks Debian's uucp)"
  exit 77
fi
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"   # uux and uuxqt run as the user uucp
. "$src/tests/tools/check.sh"

uucp=$top/uucp
mkdir -p "$uucp/spool" "$uucp/bin"
cat >"$uucp/config" <<CFG
nodename junction
spool $uucp/spool
pubdir $uucp/spool
logfile $uucp/spool/Log
statfile $uucp/spool/Stats
debugfile $uucp/spool/Debug
sysfile $uucp/sys
portfile $uucp/port
CFG
cat >"$uucp/sys" <<CFG
system neighbour
time any
port direct
commands rmail
command-path $uucp/bin
CFG
printf 'port direct\ntype direct\ndevice /dev/null\n' >"$uucp/port"
chown -R uucp "$uucp/spool"
cat >"$uucp/sendmail" <<SH
#!/bin/sh
printf '%s\n' "\$*" > $top/sendmail.args
cat > $top/sendmail.in
SH
chmod 755 "$uucp/sendmail"

cat >"$top/out.session" <<SES
account: alice - 10 0 flag=Network_mail_outside_system:on Alice Example
env: UUCP_CONFIG=$uucp/config
env: PATH=$uucp_root/usr/bin:$PATH
env: KOBBLE_SENDMAIL=$uucp/sendmail
args: local
expect: Login or NEW: 
sendline: alice
expect: -> 
sendline: mail neighbour!carol
expect: Subject: 
sendline: Over the wire
expect:   1> 
sendline: A letter for the neighbour.
expect:   2> 
sendline: /s
expect:         (Queued for UUCP delivery)
expect: -> 
sendline: mail carol@far.org
expect: Subject: 
sendline: Out in the world
expect:   1> 
sendline: A letter for the Internet.
expect:   2> 
sendline: /s
expect:         (Queued for Internet delivery)
expect: -> 
sendline: bye
exit: 10
check: test -s spool/outbox/neighbou.1 && test -s spool/outbox/far.1
SES
python3 "$src/tests/session/driver.py" --bin "$bin" --tools "$build/tests" --sample "$src/sample" "$top/out.session" >"$top/out.log" 2>&1
check "the session" 0 $?
[ $failures = 0 ] || cat "$top/out.log"

jobs=$("$uucp_root/usr/bin/uustat" -I "$uucp/config" -a)
check "uustat lists the job" 1 "$(printf '%s\n' "$jobs" | grep -c '^neighbour\..* Executing rmail carol ')"
data=$(cat "$uucp"/spool/neighbour/D./* 2>/dev/null)
check "the job's data is the letter" 1 "$(printf '%s\n' "$data" | grep -c '^A letter for the neighbour\.$')"
check "with its From line" 1 "$(printf '%s\n' "$data" | head -1 | grep -c '^From alice ')"
check "sendmail envelope" "-i -- carol@far.org" "$(cat "$top/sendmail.args" 2>/dev/null)"
check "sendmail letter" 1 "$(grep -c '^A letter for the Internet\.$' "$top/sendmail.in" 2>/dev/null)"
check "sendmail headers" 1 "$(grep -c '^To: carol@far.org$' "$top/sendmail.in" 2>/dev/null)"

# Incoming: a neighbour's job for "rmail bob", executed by uuxqt.
sys=$top/sys
cp -r "$src/sample" "$sys"
grep -rl /var/lib/kobble "$sys" | xargs sed -i "s|/var/lib/kobble|$sys|g"
export KOBBLE=$sys/static TZ=UTC
"$build/tests/mkaccount" "$KOBBLE" bob - 10 0 Bob Example
chown -R uucp "$sys"
sed "s|^exec .*|exec $bin/kobble rmail \"\$@\"|" "$sys/bin/rmail" >"$uucp/bin/rmail"
chmod 755 "$uucp/bin/rmail"
mkdir -p "$uucp/spool/neighbour/X." "$uucp/spool/neighbour/D."
printf 'From carol Thu Dec 17 10:00:00 2026 remote from neighbour\nFrom: carol@neighbour\nSubject: hi\n\nHello Bob.\n' \
  >"$uucp/spool/neighbour/D./D.neighbourB0042"
printf 'U carol neighbour\nF D.neighbourB0042\nI D.neighbourB0042\nC rmail bob\n' \
  >"$uucp/spool/neighbour/X./X.neighbourX0042"
chown -R uucp "$uucp/spool"
"$uucp_root/usr/sbin/uuxqt" -I "$uucp/config"
check "uuxqt ran it" 1 "$(grep -c 'Executing X.neighbourX0042 (rmail bob)' "$uucp/spool/Log")"
check "no failure" 0 "$(grep -c 'ERROR' "$uucp/spool/Log")"
check "in bob's mailbox" 1 "$(grep -c '^Hello Bob\.$' "$sys/users/bob/mailbox.f" 2>/dev/null)"
check "one letter" 36 "$(stat -c %s "$sys/users/bob/mailbox.i" 2>/dev/null)"
finish
