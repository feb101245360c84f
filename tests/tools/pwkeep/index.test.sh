#!/bin/bash
# pwkeep index rebuilds the index from the password file, and check finds
# the faults that matter: names that moved, records past the end, accounts
# missing from the index.
. "$(dirname "$0")/lib.sh"

old=1700000000  # 14-Nov-23 22:13
{
  echo "alice 5 10 3 $old"
  echo "bob 0 0 0 0"
  echo "-carol 0 0 0 0"
  for i in $(seq -w 1 40); do echo "user$i 3 1 0 $old"; done
  echo "zed 1 1 1 $old"
} | make_password_file "$password"

# A garbage index is replaced whole.
head -c 500 /dev/urandom >"$admin/index"
out=$(pwkeep index); rc=$?
check "index exit code" 0 "$rc"
check "index output head" "pwkeep: Building index..
0001 alice
0002 bob
0003 ++ SKIPPED (deleted): _arol
0004 user01" "$(printf '%s\n' "$out" | head -5)"
check "index output tail" "0043 user40
0044 zed
pwkeep: Index complete.." "$(printf '%s\n' "$out" | tail -3)"
check "index is whole nodes" 0 $(( $(stat -c %s "$admin/index") % 162 ))
check "index spans several nodes" yes "$([ "$(stat -c %s "$admin/index")" -gt 810 ] && echo yes)"

out=$(pwkeep check); rc=$?
check "check after index" "pwkeep: Performing index accuracy check..
pwkeep: Performing index presence check..
pwkeep: All checks were successful" "$out"
check "check exit code" 0 "$rc"

# Every account is found where it is; the deleted one is not.
out=$(pwkeep find USER17 carol)
check "find" "
ACCOUNT PROFILE - user17 (record 20)

   User: user17 (Identity of user17)
  Phone: 555-0100 (First)
  Calls: 1
  Posts: 0
Last on: 14-Nov-23 22:13
carol: not found (code -1)" "$out"

# A record renamed behind the index's back: one mismatch, one name missing.
printf 'alicx' | dd of="$password" bs=1 seek=1024 conv=notrunc status=none
out=$(pwkeep check)
check "check finds a renamed record" "pwkeep: Performing index accuracy check..
alice != alicx: MISMATCH (record 1)
pwkeep: Performing index presence check..
001: Cannot locate \"alicx\", code -1
pwkeep: 2 error(s) were encountered" "$out"
printf 'alice' | dd of="$password" bs=1 seek=1024 conv=notrunc status=none

# A password file cut short in the middle of its last record.
size=$(stat -c %s "$password")
truncate -s $((size - 600)) "$password"
out=$(pwkeep check); rc=$?
check "check of a truncated file" "pwkeep: Performing index accuracy check..
Account \"zed\": FILE DAMAGED (record 44 is past end)
pwkeep: Performing index presence check..
pwkeep: the password file ends in a partial record (424 bytes), which is ignored
pwkeep: 1 error(s) were encountered" "$out"
check "check of a truncated file exit code" 0 "$rc"
out=$(pwkeep index | tail -3)
check "index of a truncated file" "0043 user40
pwkeep: the password file ends in a partial record (424 bytes), which is ignored
pwkeep: Index complete.." "$out"
check "check after reindexing" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"

# Two records of one name: the second cannot be indexed, and says so.
{
  echo "anna 1 1 1 $old"
  echo "anna 2 2 2 $old"
  echo "averyverylongname 1 1 1 $old"
} | make_password_file "$password"
out=$(pwkeep index)
check "names that cannot be indexed" "pwkeep: Building index..
0001 anna
0002 anna
     \"anna\" not indexed, code -2
0003 averyverylo
pwkeep: Index complete.." "$out"

# An index that cannot be read stops check with its code.
rm "$admin/index"
out=$(pwkeep check); rc=$?
check "check without an index" "pwkeep: Performing index accuracy check..
pwkeep: Error -3" "$out"
check "check without an index exit code" 1 "$rc"
# An index cut inside a node.
pwkeep index >/dev/null
truncate -s 100 "$admin/index"
out=$(pwkeep check 2>&1); rc=$?
check "check of a cut index fails cleanly" "1 yes" "$rc $(printf '%s\n' "$out" | grep -q '^pwkeep: Error -' && echo yes)"

# The test commands.
pwkeep index >/dev/null
out=$(pwkeep delete ANNA nobody)
check "delete" "pwkeep: Warning, this is just a test function..
anna: deleted
nobody: not found (code -1)" "$out"
out=$(pwkeep add Anna 2)
check "add" "pwkeep: Warning, this is just a test function..
pwkeep: Adding \"Anna\" with key 2" "$out"
out=$(pwkeep dump)
check "dump" "Node 0, leaves: 2, parent: 0
  leaf(0) key() son(0) data(0)
  leaf(1) key(anna) son(0) data(2)
  leaf(2) key(averyverylo) son(0) data(3)
  leaf(3) key() son(0) data(0)
  leaf(4) key() son(0) data(0)
  leaf(5) key() son(0) data(0)
  leaf(6) key() son(0) data(0)
  leaf(7) key() son(0) data(0)
  leaf(8) key() son(0) data(0)
  leaf(9) key() son(0) data(0)" "$out"

# A name that fills its field with no NUL is shown at the field's width:
# the clear password of an old record behind it never reaches the screen.
echo "placeholder 1 1 1 $old" | make_password_file "$password"
python3 -c '
import sys
f = open(sys.argv[1], "r+b")
f.seek(1024)
f.write(b"twelvecharsX" + b"hunter2\0")
' "$password"
out=$(pwkeep index)
check "a full name field stops at its width" "pwkeep: Building index..
0001 twelvecharsX
     \"twelvecharsX\" not indexed, code -4
pwkeep: Index complete.." "$out"

# 700 accounts in shuffled order keep the classic index, byte for byte the
# file this index command has always written for them.
python3 -c '
import random
names = ["n%04d" % i for i in range(700)]
random.Random(7).shuffle(names)
for i, n in enumerate(names):
    print(n, i % 10, 1, 0, 0)
' | make_password_file "$password"
pwkeep index >/dev/null
check "700 accounts: the classic index" "18306 4c528c84a43cbfc4b3d6926b2549c1195bf7d6a26525c82a4d7812ad03019bde" \
  "$(stat -c %s "$admin/index") $(sha256sum <"$admin/index" | cut -d' ' -f1)"
check "700 accounts: check" "pwkeep: All checks were successful" "$(pwkeep check | tail -1)"

finish
