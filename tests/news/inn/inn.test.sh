#!/bin/bash
# kobble's articles against a real news server: a private INN (Debian
# "inn2") on a loopback port, its configuration and spool in a temporary
# directory. A posting, a followup, an anonymous posting and a cancel made
# through the real program (on a pseudo-terminal, with the sample's news
# hook keeping what it gets in the spool) are offered to INN both as a
# transport feeds them (IHAVE) and as a reader client posts them (POST);
# INN must take every one. With INN's default "docancels: require-auth"
# the cancel, fed after the posting, must remove it: its Cancel-Key opens
# the posting's Cancel-Lock. The sample's news hook reaches INN through
# its rnews.
#
# INN runs from the tree scripts/test.sh unpacks (see instance.sh), with
# its load limits off. Skipped (exit 77, with the reason) when there is no
# INN here or the test does not run as root.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
inn_find

work=$(mktemp -d /tmp/kinn.XXXXXX)
chmod 755 "$work"
cleanup() {
  inn_stop_all
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# The articles, made by the real program.
export INN_OUT=$work/articles
mkdir -p "$INN_OUT"
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$here/$1"; }
session post.session || { echo "FAIL: the posting session"; exit 1; }
pick() { grep -l -E "$1" "$INN_OUT"/* | head -n 1; }
posting=$(pick '^A posting with 8-bit text')
followup=$(pick '^References: ')
anonymous=$(pick '^From: anonymous@junction\.UUCP')
for a in posting followup anonymous; do
  [ -n "${!a}" ] || { echo "FAIL: no $a among the articles the news hook got"; ls -l "$INN_OUT"; exit 1; }
done
export INN_POSTING=$posting
session cancel.session || { echo "FAIL: the cancel session"; exit 1; }
cancel=$INN_OUT/cancel
posting_id=$(sed -n 's/^Message-ID: //p' "$posting" | head -n 1)
grep -q "^Control: cancel $posting_id\$" "$cancel" || { echo "FAIL: the cancel names another article"; cat "$cancel"; exit 1; }

failed=0
for mode in ihave post; do
  mkdir -p "$work/inn-$mode"
  inn_start "$work/inn-$mode"
  echo "== $mode, INN on port $port"
  python3 "$here/nntp_feed.py" "$mode" "$port" "$posting" "$followup" "$anonymous" || failed=1
  python3 "$here/nntp_feed.py" stat "$port" "$posting_id" || failed=1
  python3 "$here/nntp_feed.py" "$mode" "$port" "$cancel" || failed=1
  # The server acts on the cancel at once; the posting is gone.
  if python3 "$here/nntp_feed.py" stat "$port" "$posting_id"; then
    echo "FAIL: $mode: the cancel did not remove $posting_id"
    failed=1
  fi
  if [ "$mode" = ihave ]; then
    # The sample's news hook hands an article to INN's rnews.
    sed 's/^Message-ID: <\(.*\)>$/Message-ID: <via-rnews.\1>/' "$posting" > "$work/rnews-article"
    rnews_id="<via-rnews.${posting_id#<}"
    # INN's rnews runs as news, as its set-user-ID bit would make it.
    printf '#!/bin/sh\nexec runuser -u news -- env %s INNCONF=%s %s/rnews "$@"\n' \
      "$inn_libs" "$work/inn-ihave/etc/inn.conf" "$innbin" >"$work/rnews"
    chmod 755 "$work/rnews"
    (cd "$work" && KOBBLE_RNEWS=$work/rnews \
      sh "$KOBBLE_SOURCE/sample/bin/news-out" "$work/rnews-article" < "$work/rnews-article") ||
      { echo "FAIL: the sample's news-out (rnews) failed"; failed=1; }
    python3 "$here/nntp_feed.py" stat "$port" "$rnews_id" || { echo "FAIL: rnews did not deliver"; failed=1; }
  fi
done
if [ "$failed" != 0 ]; then
  echo "--- the posting:"; cat "$posting"
  echo "--- the cancel:"; cat "$cancel"
  tail -n 20 "$work"/inn-*/log/news.notice "$work"/inn-*/log/news.err 2>/dev/null
fi
[ "$failed" = 0 ] && echo "ok"
exit "$failed"
