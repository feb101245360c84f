#!/bin/bash
# ltrpack: the usage and option errors, converting old letters with -a,
# and rebuilding an index with -i that equals the one the BBS wrote.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
. "$(dirname "$0")/../check.sh"
cd "$top"
sep=$'\x01\x01\x01\x01'

usage=$'\nLTRPACK - Create Kobble mailbox files\n\n  ltrpack -a c:/user\n\n       Create mailbox files for ALL your users. Do this when\n       upgrading from Kobble version 1.64 or before.\n\n  ltrpack -i mailbox.f\n\n       Build index file for existing box, for instance,\n       if a mailbox.i file has been deleted or written over.\n'
out=$("$bin/ltrpack"; echo "[$?]")
check "usage" "$usage"$'\n[1]' "$out"
out=$("$bin/ltrpack" -a users extra; echo "[$?]")
check "words left" "$usage"$'\n[1]' "$out"
check "unknown option" "ltrpack: unknown option, -x" "$("$bin/ltrpack" -x 2>&1 >/dev/null)"
check "missing argument" "ltrpack: option requires an argument, -i" "$("$bin/ltrpack" -i 2>&1 >/dev/null)"
"$bin/ltrpack" -x >/dev/null 2>&1
check "neither option does nothing" 0 $?

# -a: alice has letters 1, 2 and 4; bob none; carol a mailbox already.
mkdir -p users/alice users/bob users/carol users/.hidden users/@spool
printf 'From: x\n\none\n' > users/alice/alice.1
{ head -c 8999 /dev/zero | tr '\0' 'y'; echo; } > users/alice/alice.2
printf 'four\n' > users/alice/alice.4
printf 'mine' > users/carol/carol.1
printf '%s' "$sep" > users/carol/mailbox.f
"$bin/ltrpack" -a users >out 2>err
check "-a exit" 0 $?
check "-a output" "Building MAILBOX for: alice
  + users/alice/alice.1 . at 4, length 13
  + users/alice/alice.2 .. at 21, length 9000
  - users/alice/alice.1
  - users/alice/alice.2
No letters for: bob" "$(cat out)"
check "-a skipped" "* * * Already a MAILBOX (skipped): users/carol" "$(cat err)"
check "-a data" "$(printf '%sFrom: x\n\none\n%s' "$sep" "$sep"; cat users/alice/alice.2 2>/dev/null || { head -c 8999 /dev/zero | tr '\0' 'y'; echo; }; printf '%s' "$sep")" \
  "$(cat users/alice/mailbox.f)"
check "-a data size" 9025 "$(stat -c %s users/alice/mailbox.f)"
check "-a index" "4 13 21 9000" "$(od -An -v -w36 -t d4 users/alice/mailbox.i | awk '{print $1, $2}' | xargs)"
check "-a index size" 72 "$(stat -c %s users/alice/mailbox.i)"
check "-a keeps letter 4" "four" "$(cat users/alice/alice.4)"
"$bin/ltrpack" -a users >out 2>err
check "-a twice" "No letters for: alice
No letters for: bob" "$(cat out)"

# -i equals the index the mailbox was written with, entry by entry.
cp users/alice/mailbox.i alice.i.orig
rm users/alice/mailbox.i
"$bin/ltrpack" -i users/alice/mailbox.f >out
check "-i output" "
   Mailbox: users/alice/mailbox.f
     Index: users/alice/mailbox.i

Message    1:  offset        4  size       13
Message    2:  offset       21  size     9000" "$(cat out)"
check "-i same index" "$(od -c alice.i.orig)" "$(od -c users/alice/mailbox.i)"

# No closing separator, a short letter, an empty one (two separators in a
# row), no extension: every letter has its entry. Bytes 1 inside a line,
# or a single one at the start of a line, are part of the letter; a run of
# another length than four (older files) is one separator.
printf '%sFrom: a\n\nfirst\n%sxy\n%s%sa\1\1\1\1b\n\1c\n\1\1\1\1\1From: b\n\nlast, unclosed\n' \
  "$sep" "$sep" "$sep" "$sep" > box
"$bin/ltrpack" -i box >out
check "-i odd box" "
   Mailbox: box
     Index: box.i

Message    1:  offset        4  size       15
Message    2:  offset       23  size        3
Message    3:  offset       30  size        0
Message    4:  offset       34  size       10
Message    5:  offset       49  size       24" "$(cat out)"
# Given the index by mistake: refused, the index left as it is.
cp users/alice/mailbox.i alice.i.before
"$bin/ltrpack" -i users/alice/mailbox.i >/dev/null 2>err
check "-i on the index refused" "1 ltrpack: users/alice/mailbox.i is the index itself; give the mailbox's data file" "$? $(cat err)"
check "-i on the index keeps it" "$(od -c alice.i.before)" "$(od -c users/alice/mailbox.i)"
mkdir adir
"$bin/ltrpack" -i adir >/dev/null 2>err
check "-i on a directory" "1 adir: Is a directory" "$? $(cat err)"
check "-i on a directory writes no index" "" "$(ls adir.i 2>/dev/null)"
"$bin/ltrpack" -i nothing.f 2>err
check "-i missing file" "1 nothing.f: No such file or directory" "$? $(cat err)"
finish
