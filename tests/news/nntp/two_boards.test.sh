#!/bin/bash
# Two boards with separate system directories, as on two machines, share
# one INN: what a caller posts on one, a caller on the other reads, and
# the new-message scan of each finds it. Skipped (exit 77) where INN
# cannot be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../inn/instance.sh"
inn_find

work=$(mktemp -d /tmp/knntp2.XXXXXX)
chmod 755 "$work"
cleanup() {
  inn_stop_all
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$1"; }
fail() { echo "FAIL: $*"; exit 1; }

inn_start "$work/inn"
as_news "$work/inn" "$innbin/ctlinnd" -t 30 newgroup kobble.test y >/dev/null || fail "newgroup"
export NNTP_PORT=$port

# board|read up to|what the scan shows|what it must not show
run() {
  sed -e "s|@BOARD@|$1|g" -e "s|@READ@|$2|g" -e "s|@SCAN@|$3|" -e "s|@REJECT@|$4|" \
      "$here/board_post.session.in" >"$work/$1-$2.session"
  session "$work/$1-$2.session" || fail "board $1 (read up to $2)"
}
# A posts into the empty group.
run A 0 "expect: -> " "reject: Post: "
# B, in its own directory, finds A's posting by its scan and reads it.
run B 0 'expect: (1 new message / begin reading at 1)\nsendline: \nexpect: From: ann@boardA\nexpect: Subject: From board A\nexpect: Posted on board A.\nsendline: q\nexpect: -> ' "reject: From: ann@boardB"
# A has read its own posting (1); its scan finds B's and only that.
run A 1 'expect: (1 new message / begin reading at 2)\nsendline: \nexpect: From: ann@boardB\nexpect: Subject: From board B\nexpect: Posted on board B.\nsendline: q\nexpect: -> ' "reject: From: ann@boardA"
echo ok
