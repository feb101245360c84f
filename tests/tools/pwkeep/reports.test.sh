#!/bin/bash
# list and export: name order from the index, level selection, and the
# export's 52 quoted fields.
. "$(dirname "$0")/lib.sh"

old=1700000000  # 14-Nov-23 22:13
{
  echo "mike 3 12 4 $old 555-0199-long-number Mike the Mechanic"
  echo "anna 3 1 0 0"
  echo "-gone 3 0 0 0"
  echo "zoe 7 65535 2 $old"
} | make_password_file "$password"
pwkeep index >/dev/null

check "list" " 3   anna         1   0    00-???-00  555-0100      Identity of anna
 3   mike        12   4    14-Nov-23  555-0199-lon  Mike the Mechanic
 7   zoe        65535   2    14-Nov-23  555-0100      Identity of zoe" "$(pwkeep list)"
check "list brief" "anna
mike
zoe" "$(pwkeep list BRIEF)"
check "list of one level" " 7   zoe        65535   2    14-Nov-23  555-0100      Identity of zoe" "$(pwkeep list 7)"
check "list brief of one level" "anna
mike" "$(pwkeep list brief 3)"

# brief alone reads the index only: it works without the password file.
mv "$password" "$password.away"
check "list brief from the index alone" "anna
mike
zoe" "$(pwkeep list brief)"
out=$(pwkeep list); rc=$?
check "full list needs the password file" "2 $password: No such file or directory" "$rc $out"
mv "$password.away" "$password"

# export: one line per account, 52 quoted fields.
cd "$top"
out=$(pwkeep export); rc=$?
check "export exit code" 0 "$rc"
check "export messages" "pwkeep: 5 accounts; writing to export.out
pwkeep: output written to export.out" "$out"
check "export lines" 3 "$(wc -l <export.out)"
check "export fields per line" "52 52 52" "$(awk -F'","' '{ printf "%s%d", (NR > 1 ? " " : ""), NF }' export.out)"
check "export line" '"zoe","*","Identity of zoe","First","555-0100","","","","","","","","","","","7","0","0","0","0","0","0","0","0","0","65535","2","0","0","0","0","0","0","0","0","0","0","00-???-00 00:00","0","00-???-00 00:00","14-Nov-23 22:13","00-???-00 00:00","00-???-00 00:00","00-???-00 00:00","-2147483647","0","0","0","0","0","0","0"' \
  "$(tail -1 export.out)"
pwkeep export "$top/named.out" >/dev/null
check "export to a named file" "$(md5sum <export.out)" "$(md5sum <"$top/named.out")"

out=$(pwkeep export "$top/no/such/dir/out"); rc=$?
check "export to an impossible file" "3 pwkeep: can't open output file $top/no/such/dir/out" "$rc $out"
mv "$password" "$password.away"
out=$(pwkeep export); rc=$?
check "export without a password file" "3 pwkeep: can't open $password" "$rc $out"
mv "$password.away" "$password"

# A single account of a fresh file, through create.
rm -rf "$admin"/*
printf 'y\n' | KOBBLE_SYSOP_PASSWORD=Secret99 pwkeep create >/dev/null
pwkeep export one.out >/dev/null
check "export after create" '"default","*","Default Account","Default Account","000-000-0000","","none","none","No comment..","0","unknown","","","","","0","0","0","0","0","0","24","80","88","0","0","0","0","0","0","0","0","0","0","0","0","0","00-???-00 00:00","0","00-???-00 00:00","00-???-00 00:00","00-???-00 00:00","00-???-00 00:00","00-???-00 00:00","0","0","0","0","0","0","0","0"' \
  "$(head -1 one.out)"

finish
