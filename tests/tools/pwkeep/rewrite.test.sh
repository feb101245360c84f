#!/bin/bash
# crunch and purge: deleted records squeezed out, accounts purged by
# criteria, "default" and negative access levels always kept, the old file
# kept as .OLD and the index rebuilt.
. "$(dirname "$0")/lib.sh"

old=1700000000  # 14-Nov-23 22:13
recent=$(( $(date +%s) - 10 * 86400 ))
recent_date=$(date -u -d "@$recent" +%d-%b-%y)
fixture() {
  {
    echo "alice 5 10 3 $old"
    echo "bob 0 0 0 0"
    echo "-carol 0 0 0 0"
    echo "Default 0 0 0 $old"
    echo "ghost -1 0 0 $old"
    echo "dave 0 1 0 $old"
    echo "erin 0 5 0 $old"
    echo "fresh 0 0 0 $recent"
  } | make_password_file "$password"
  rm -f "$password.OLD" "$password.NEW" "$admin/events"
  pwkeep index >/dev/null
}
names() { pwkeep list brief; }

# crunch
fixture
out=$(pwkeep crunch); rc=$?
check "crunch exit code" 0 "$rc"
check "crunch output" "There are 8 users in the password file.

++ SKIPPED 3 (deleted): _arol
pwkeep: 1 deleted accounts were found
pwkeep: Building index..
0001 alice
0002 bob
0003 Default
0004 ghost
0005 dave
0006 erin
0007 fresh
pwkeep: Index complete.." "$out"
check "crunch keeps the old file" "9216 8192" "$(stat -c %s "$password.OLD") $(stat -c %s "$password")"
check "crunch then check" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"
check "crunch moves records, bytes intact" "$(dd if="$password.OLD" bs=1024 skip=4 count=5 status=none | md5sum)" \
  "$(dd if="$password" bs=1024 skip=3 count=5 status=none | md5sum)"

# purge with four arguments: no questions at all
fixture
out=$(pwkeep purge 0 1 180 now </dev/null); rc=$?
check "purge exit code" 0 "$rc"
check "purge output" "
There are 8 users in the password file.

Matching criteria:

At or below access 0
Have called 1 or fewer times
Not called for 180 days

alice          Access:  5 Calls:   10    Laston: 14-Nov-23   
bob            Access:  0 Calls:    0    Laston: 00-???-00   (PURGED)
_arol          Access:  0 Calls:    0    Laston: 00-???-00   (CRUNCHED)
Default        Access:  0 Calls:    0    Laston: 14-Nov-23   (saved)
ghost          Access: -1 Calls:    0    Laston: 14-Nov-23   (saved)
dave           Access:  0 Calls:    1    Laston: 14-Nov-23   (PURGED)
erin           Access:  0 Calls:    5    Laston: 14-Nov-23   
fresh          Access:  0 Calls:    0    Laston: $recent_date   

pwkeep: 2 accounts were purged
pwkeep: Building index..
0001 alice
0002 Default
0003 ghost
0004 erin
0005 fresh
pwkeep: Index complete.." "$out"
check "purge then check" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"
check "purge events line" "yes" \
  "$(grep -Eq '^[0-9]{2}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} < pwkeep > \| 2 accounts purged$' "$admin/events" && echo yes)"

# Even the widest criteria keep "default" and negative levels.
fixture
pwkeep purge 127 65535 0 now >/dev/null
check "widest purge keeps default and ghost" "default
ghost" "$(names)"

# Three arguments: both confirmations are asked; "n" at the first changes nothing.
fixture
before=$(md5sum <"$password")
out=$(printf 'n\n' | pwkeep purge 0 1 180); rc=$?
check "declined purge" "0 no" "$rc $([ -e "$password.NEW" ] && echo yes || echo no)"
check "declined purge output ends with the question" "Purge accounts (y/n)? " "$(printf '%s' "$out" | tail -c 22)"
check "declined purge leaves the file" "$before" "$(md5sum <"$password")"

# Declined at the second question: the work copy stays for the sysop.
out=$(printf 'y\nno\n' | pwkeep purge 0 1 180); rc=$?
check "second question" "8 accounts in password file
2 of these will be purged if you answer Y.

Activate these changes? " "$(printf '%s' "$out" | tail -4)"
check "declined at the second question" "0 yes" "$rc $([ -e "$password.NEW" ] && echo yes)"
check "password file untouched" "$before" "$(md5sum <"$password")"
check "work copy holds the survivors" 6144 "$(stat -c %s "$password.NEW")"

# Interactive criteria: access 0, calls left at 1, days 5000 (nobody is that old).
out=$(printf '0\n\n5000\ny\ny\n' | pwkeep purge); rc=$?
check "interactive purge exit code" 0 "$rc"
check "interactive banner" "
Kobble 1.65 account maintenance

PURGE will remove user accounts based on selected criteria" "$(printf '%s\n' "$out" | head -4)"
check "interactive criteria" "At or below access 0
Have called 1 or fewer times
Not called for 5000 days" "$(printf '%s\n' "$out" | grep -E '^(At|Have|Not called)')"
check "interactive purge result" "pwkeep: 1 accounts were purged" "$(printf '%s\n' "$out" | grep 'were purged')"

# No password file: code 2 for purge and crunch alike.
rm -f "$password"
out=$(pwkeep purge 0 1 180 now); rc=$?
check "purge without a password file" "2 $password: No such file or directory" "$rc $(printf '%s\n' "$out" | tail -1)"
out=$(pwkeep crunch); rc=$?
check "crunch without a password file" "2 $password: No such file or directory" "$rc $out"

# A work copy that cannot be created: code 1, nothing replaced.
fixture
mkdir "$password.NEW"
before=$(md5sum <"$password")
out=$(pwkeep crunch); rc=$?
check "crunch without a work copy" "1 $password.NEW: Is a directory" "$rc $(printf '%s\n' "$out" | tail -1)"
check "crunch without a work copy changes nothing" "$before" "$(md5sum <"$password")"
rmdir "$password.NEW"

finish
