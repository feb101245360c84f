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
# Skipped (exit 77, with the reason) when INN is not installed or cannot
# be started here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
innbin=/usr/lib/news/bin
skip() { echo "SKIPPED: $*"; exit 77; }
[ -x "$innbin/innd" ] || skip "INN is not installed (Debian package inn2)"
[ "$(id -u)" = 0 ] || skip "INN's programs run as the user news; this needs root"
id news >/dev/null 2>&1 || skip "there is no user news"

work=$(mktemp -d /tmp/kinn.XXXXXX)
chmod 755 "$work"
innd_pids=()
cleanup() {
  for inst in "$work"/inn-*; do
    [ -f "$inst/etc/inn.conf" ] &&
      runuser -u news -- env INNCONF="$inst/etc/inn.conf" "$innbin/ctlinnd" -t 5 shutdown "test over" >/dev/null 2>&1
  done
  for p in "${innd_pids[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A private INN in $1 on a free loopback port; sets port.
start_inn() {
  local inst=$1
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cp -r /etc/news "$inst/etc" 2>/dev/null || { mkdir -p "$inst" && cp -r /etc/news "$inst/etc"; }
  for d in db run log spool spool/articles spool/overview spool/incoming spool/incoming/tmp spool/outgoing \
           spool/archive http; do
    mkdir -p "$inst/$d"
  done
  {
    grep -v -E '^(pathhost|domain|port|bindaddress|server|nnrpdpostport|docancels|path(etc|db|run|log|spool|articles|overview|incoming|outgoing|tmp|archive|http|filter)):' /etc/news/inn.conf
    cat <<CONF
pathhost: inntest.example.org
domain: example.org
server: 127.0.0.1
port: $port
bindaddress: 127.0.0.1
nnrpdpostport: $port
pathetc: $inst/etc
pathdb: $inst/db
pathrun: $inst/run
pathlog: $inst/log
pathspool: $inst/spool
patharticles: $inst/spool/articles
pathoverview: $inst/spool/overview
pathincoming: $inst/spool/incoming
pathoutgoing: $inst/spool/outgoing
pathtmp: $inst/spool/incoming/tmp
patharchive: $inst/spool/archive
pathhttp: $inst/http
pathfilter: /etc/news/filter
docancels: require-auth
CONF
  } > "$inst/etc/inn.conf.new"
  mv "$inst/etc/inn.conf.new" "$inst/etc/inn.conf"
  cp /usr/lib/news/examples/active /usr/lib/news/examples/newsgroups "$inst/db/" 2>/dev/null ||
    skip "INN's example active and newsgroups files are missing"
  : > "$inst/db/active.times"
  : > "$inst/db/history"
  chown -R news:news "$inst"
  local conf=$inst/etc/inn.conf
  as_news() { runuser -u news -- env INNCONF="$conf" "$@"; }
  (cd "$inst/db" && as_news "$innbin/makedbz" -i -o) >"$inst/setup.log" 2>&1 ||
    skip "INN's makedbz failed: $(cat "$inst/setup.log")"
  as_news "$innbin/innd" -f >"$inst/innd.log" 2>&1 &
  innd_pids+=($!)
  local up=
  for _ in $(seq 100); do
    if as_news "$innbin/ctlinnd" -t 1 mode >/dev/null 2>&1; then up=1; break; fi
    kill -0 "${innd_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$up" ] || skip "INN's innd did not start: $(cat "$inst/innd.log")"
  for g in comp.os.linux.misc control control.cancel; do
    as_news "$innbin/ctlinnd" -t 5 newgroup "$g" y >/dev/null || { echo "FAIL: ctlinnd newgroup $g"; exit 1; }
  done
}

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
  start_inn "$work/inn-$mode"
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
    (cd "$work" && INNCONF=$work/inn-ihave/etc/inn.conf KOBBLE_RNEWS=$innbin/rnews \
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
