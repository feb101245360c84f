#!/bin/bash
# pwkeep's command line, configuration errors, and create.
. "$(dirname "$0")/lib.sh"

usage="
pwkeep 1.65 - Kobble account maintenance utility

pwkeep create     Create a new password file and index file
pwkeep check      Consistency check of password files
pwkeep clean      Remove directories from deleted users
pwkeep crunch     Remove deleted entries from password file
pwkeep export     List password file to an ascii text file
pwkeep find       Verify existence and location of an account
pwkeep index      Build index for the password file
pwkeep list       List accounts and some information
pwkeep purge      Purge old or inactive accounts
pwkeep password   Set (or clear) the password of an account"

out=$(pwkeep); rc=$?
check "no command" "1 $usage" "$rc $out"
out=$(env -u KOBBLE "$bin/pwkeep"); rc=$?
check "no command needs no configuration" "1 $usage" "$rc $out"
out=$(pwkeep frobnicate); rc=$?
check "unknown command" "1 $usage" "$rc $out"

out=$(env -u KOBBLE "$bin/pwkeep" list); rc=$?
check "no KOBBLE" "1 config: define KOBBLE environment variable" "$rc $out"
out=$(KOBBLE=$top/missing "$bin/pwkeep" list); rc=$?
check "no static file" "1 config: CANNOT OPEN CONFIG FILE $top/missing" "$rc $out"
printf 'node: bad@node\nkobble: %s\n' "$kobble" >"$top/partial"
out=$(KOBBLE=$top/partial "$bin/pwkeep" list); rc=$?
check "required item missing" '1 config: Required item "user" not set in STATIC file' "$rc $out"
printf 'NODE : bad@node\nuser: %s\nkobble: %s\n' "$users" "$kobble" >"$top/warned"
out=$(KOBBLE=$top/warned "$bin/pwkeep" list brief); rc=$?
check "illegal name character only warns" "1 Illegal character \"@\" in configuration option: node
pwkeep: Error -3" "$rc $out"

# create, declined: nothing is written.
out=$(printf 'n\n' | pwkeep create); rc=$?
check "declined create" "0 no" "$rc $([ -e "$password" ] && echo yes || echo no)"
check "create banner" "
Kobble 1.65 account maintenance

This creates a new set of admin/password and admin/index
files. It will wipe your old ones out, and you should only
proceed if you are starting from scratch.

Continue with PWKEEP CREATE? 
pwkeep: not confirmed; nothing was changed" "$out"
# Without an answer (no terminal, nothing piped) it says why nothing happened.
out=$(KOBBLE_SYSOP_PASSWORD=Secret99 pwkeep create </dev/null); rc=$?
check "unanswered create" "0 no" "$rc $([ -e "$password" ] && echo yes || echo no)"
check "unanswered create says so" "pwkeep: not confirmed; nothing was changed" "$(printf '%s\n' "$out" | tail -1)"

# create with the password from the environment, confirmed on the
# command line as a script does it.
out=$(KOBBLE_SYSOP_PASSWORD=Secret99 pwkeep create yes </dev/null); rc=$?
check "create exit code" 0 "$rc"
check "create" "pwkeep: creating index file
pwkeep: creating password file
pwkeep: adding \"default\" account
pwkeep: adding \"system\" account

pwkeep: done. Log in as \"system\" with the password you gave." "$(printf '%s\n' "$out" | tail -6)"
check "create sizes" "3072 162" "$(stat -c %s "$password") $(stat -c %s "$admin/index")"
check "create header" "Kobble Password File V2" "$(head -c 23 "$password")"
check "create header ends" "0a1a00" "$(dd if="$password" bs=1 skip=23 count=3 status=none | od -An -tx1 | tr -d ' \n')"
check "no clear password stored" 0 "$(grep -c -a -i secret99 "$password")"
check "create then check" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"
check "create then list" " 0   default      0   0    00-???-00  000-000-0000  Default Account
 9   system       0   0    00-???-00  000-000-0000  SYSTEM 0PERATOR" "$(pwkeep list)"

# Passwords that are refused leave the old files alone.
before=$(md5sum <"$password")
for given in "" "*locked"; do
  out=$(printf 'y\n%s\n' "$given" | env -u KOBBLE_SYSOP_PASSWORD "$bin/pwkeep" create); rc=$?
  check "refused password '$given'" 1 "$rc"
  check "refused password '$given' message" yes "$(printf '%s\n' "$out" | grep -q 'nothing was changed' && echo yes)"
  check "refused password '$given' keeps the file" "$before" "$(md5sum <"$password")"
done
# Given on standard input when it is not a terminal.
out=$(printf 'y\nPiped123\n' | env -u KOBBLE_SYSOP_PASSWORD "$bin/pwkeep" create); rc=$?
check "password from a pipe" 0 "$rc"
check "piped password not stored in the clear" 0 "$(grep -c -a -i piped123 "$password")"

# password: set, replace and clear an account's password from the shell.
out=$(KOBBLE_PASSWORD=LongSecret1 pwkeep password SYSTEM); rc=$?
check "password set" '0 pwkeep: password of "system" set (up to 64 characters count, with their case)' "$rc $out"
check "password stored hashed" 0 "$(grep -c -a -i longsecret1 "$password")"
out=$(printf 'Piped456\n' | env -u KOBBLE_PASSWORD "$bin/pwkeep" password system); rc=$?
check "password from a pipe" 0 "$rc"
before=$(md5sum <"$password")
for bad in "nobody" "system extra" "system clear now"; do
  out=$(KOBBLE_PASSWORD=x pwkeep password $bad); rc=$?
  check "password refused: $bad" 1 "$rc"
  check "password refused keeps the file: $bad" "$before" "$(md5sum <"$password")"
done
# Refused: a lock, more than the 64 characters that count (1 MB from a
# pipe too), a control character that no login prompt could take.
for bad in '*lock' "$(printf 'x%.0s' $(seq 65))" "$(head -c 1048576 /dev/zero | tr '\0' y)" "$(printf 'ab\tcd')"; do
  out=$(printf '%s\n' "$bad" | env -u KOBBLE_PASSWORD "$bin/pwkeep" password system); rc=$?
  check "password refused (${#bad} characters)" "1 yes" "$rc $(printf '%s\n' "$out" | grep -q 'nothing was changed' && echo yes)"
  check "password refused (${#bad} characters) keeps the file" "$before" "$(md5sum <"$password")"
done
out=$(pwkeep password system clear); rc=$?
check "password cleared" '0 pwkeep: "system" needs no password now' "$rc $out"
check "cleared, then check" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"

# A password file that cannot be created.
rm -rf "$admin"
out=$(printf 'y\n' | KOBBLE_SYSOP_PASSWORD=Secret99 pwkeep create); rc=$?
check "create without an admin directory" "1 $admin/index: No such file or directory" "$rc $(printf '%s\n' "$out" | tail -1)"

finish
