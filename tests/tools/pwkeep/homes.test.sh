#!/bin/bash
# clean and retire on the users' home directories.
. "$(dirname "$0")/lib.sh"

{
  echo "alice 5 1 0 0"
  echo "longusernam 5 1 0 0"  # home directory: first 8 characters
  echo "erin 5 1 0 0"
} | make_password_file "$password"
pwkeep index >/dev/null

mkdir -p "$users"/{alice,longuser,erin,zombie,Orphan,.hidden} "$top/outside"
echo plan >"$users/alice/plan"
echo mail >"$users/longuser/mailbox.f"
echo x >"$users/zombie/a"
echo y >"$users/zombie/b"
echo kept >"$users/Orphan/file"
echo kept >"$users/.hidden/file"
echo kept >"$top/outside/file"
ln -s "$top/outside" "$users/linked"
echo kept >"$users/notes.txt"

# Without an index every directory would look orphaned: nothing happens.
mv "$admin/index" "$admin/index.away"
out=$(pwkeep clean); rc=$?
check "clean without an index" "1 pwkeep: Removing directories from purged users
pwkeep: Error -3" "$rc $out"
check "clean without an index removes nothing" "a b" "$(cd "$users/zombie" && echo *)"
mv "$admin/index.away" "$admin/index"

out=$(pwkeep clean); rc=$?
check "clean exit code" 0 "$rc"
check "clean" "pwkeep: Removing directories from purged users
$users/erin: directory empty, removed
user \"zombie\" no longer exists
  -> removed $users/zombie/a
  -> removed $users/zombie/b
$users/zombie: directory empty, removed
pwkeep: 1 orphaned directories were found" "$out"
check "clean leaves the rest" ".hidden alice linked longuser notes.txt Orphan" \
  "$(cd "$users" && ls -A | LC_ALL=C sort -f | tr '\n' ' ' | sed 's/ $//')"
check "clean follows no link" "kept" "$(cat "$top/outside/file")"
check "clean again" "pwkeep: Removing directories from purged users
pwkeep: No orphaned directories were found" "$(pwkeep clean)"

# retire: files matching the pattern and older than the days given.
now=$(date +%s)
echo >"$users/alice/old.txt"; touch -d "@$((now - 100 * 86400 - 3600))" "$users/alice/old.txt"
echo >"$users/alice/new.txt"
echo >"$users/alice/OLD.LOG"; touch -d "@$((now - 40 * 86400 - 3600))" "$users/alice/OLD.LOG"
touch -d "@$((now - 100 * 86400))" "$users/alice/plan"
echo >"$users/longuser/ancient"; touch -d "@$((now - 400 * 86400))" "$users/longuser/ancient"
touch -d "@$((now - 400 * 86400))" "$users/longuser/mailbox.f"

out=$(pwkeep retire 30); rc=$?
check "retire needs two arguments" "0 " "$rc $out"
out=$(pwkeep retire 30 '*.TXT'); rc=$?
check "retire by pattern" "0 $users/alice/old.txt -> 100 days old, deleted" "$rc $out"
out=$(pwkeep retire 50 '*.*')
check "retire everything old" "$users/alice/plan -> 100 days old, deleted
$users/longuser/ancient -> 400 days old, deleted
$users/longuser/mailbox.f -> 400 days old, deleted
directory $users/longuser empty, removed" "$out"
check "retire keeps newer files" "OLD.LOG new.txt" "$(cd "$users/alice" && echo *)"

finish
