#!/bin/bash
# Callers on NNTP forums against a real news server: a private INN on a
# loopback port (tests/news/inn/instance.sh). A caller reads a group INN
# got by IHAVE, follows up, posts, cancels and crossposts into two groups
# with one POST; INN must hold the followup, the crossposting in both groups
# and the posting, and the cancel (its Cancel-Key opening the posting's
# Cancel-Lock, under "docancels: require-auth") must remove the posting.
# Skipped (exit 77) where INN cannot be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../inn/instance.sh"
inn_find

work=$(mktemp -d /tmp/knntp.XXXXXX)
chmod 755 "$work"
cleanup() {
  inn_stop_all
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$here/$1"; }
fail() { echo "FAIL: $*"; tail -n 20 "$work"/inn/log/news.notice "$work"/inn/log/news.err 2>/dev/null; exit 1; }

inn_start "$work/inn"
for g in kobble.test kobble.other; do
  as_news "$work/inn" "$innbin/ctlinnd" -t 30 newgroup $g y >/dev/null || fail "newgroup $g"
done
python3 "$here/articles.py" "$work/feed" kobble.test 3 Test
python3 "$here/../inn/nntp_feed.py" ihave "$port" "$work/feed"/Test{1,2,3} >/dev/null || fail "INN did not take the feed"

export NNTP_PORT=$port
session read.session || fail "the reading session"
python3 "$here/ask.py" "$port" "GROUP kobble.test" "HEAD 4" "STAT 5" "HEAD 6" "GROUP kobble.other" "HEAD 1" \
  >"$work/after" || fail "asking INN"
cat "$work/after"
grep -q "^References: <test.1\." "$work/after" || fail "the followup is not on the server"
grep -q "^Subject: Re: Test article 1" "$work/after" || fail "the followup's subject"
grep -q "^423 " "$work/after" || fail "the cancelled posting is still on the server"
[ "$(grep -c "^Newsgroups: kobble.test,kobble.other" "$work/after")" = 2 ] ||
  fail "the crossposting is not in both groups"
echo ok
