#!/bin/bash
# NNTP forums on an INN that wants a login (AUTHINFO USER/PASS checked by
# its ckpasswd) and speaks TLS with a test certificate: STARTTLS on the
# server's port and TLS from the first byte on a reader server of its
# own. A right login with the test CA works; a wrong password, an
# untrusted certificate, a certificate for another name and a credentials
# file others may read are refused with a clear message. Skipped (exit 77)
# where INN cannot be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../inn/instance.sh"
inn_find
command -v openssl >/dev/null || skip "no openssl to make the test certificate"

work=$(mktemp -d /tmp/knntps.XXXXXX)
chmod 755 "$work"
cleanup() {
  inn_stop_all
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$1"; }
fail() { echo "FAIL: $*"; tail -n 20 "$work"/inn/log/news.notice "$work"/inn/log/news.err 2>/dev/null; exit 1; }

export NNTP_PASS="right-pass-$$"
inn_start "$work/inn"
inst=$work/inn
as_news "$inst" "$innbin/ctlinnd" -t 30 newgroup kobble.test y >/dev/null || fail "newgroup"
python3 "$here/articles.py" "$work/feed" kobble.test 1 Test
python3 "$here/../inn/nntp_feed.py" ihave "$port" "$work/feed/Test1" >/dev/null || fail "INN did not take the feed"
inn_auth "$inst" kuser "$NNTP_PASS"
inn_tls "$inst"
nnrpd_start "$inst" -S
ca=$inst/tls/ca.pem
failed=0

# name|nntp setting|for the template
while IFS='|' read -r name setting; do
  sed -e "s|@NNTP@|$setting|g" -e "s|@HOW@|$name|g" "$here/secure_ok.session.in" >"$work/$name.session"
  session "$work/$name.session" || { echo "FAIL: $name"; failed=1; }
done <<TABLE
starttls|localhost:$port starttls ca=$ca timeout=20
nntps|nntps://localhost:$nnrpd_port ca=$ca timeout=20
TABLE
python3 "$here/ask.py" "$port" "AUTHINFO USER kuser" "AUTHINFO PASS $NNTP_PASS" "GROUP kobble.test" "OVER 1-9" \
  >"$work/after" || fail "asking INN"
grep -q "Posted starttls" "$work/after" && grep -q "Posted nntps" "$work/after" ||
  { cat "$work/after"; echo "FAIL: the postings are not on the server"; failed=1; }

# name|nntp setting|password|mode of the credentials file (none: no file)|what the caller is told
while IFS='|' read -r name setting pass mode why; do
  sed -e "s|@NNTP@|$setting|g" -e "s|@HOW@|$name|g" -e "s|@PASS@|$pass|g" -e "s|@MODE@|$mode|g" \
      -e "s|@WHY@|$why|g" "$here/secure_refused.session.in" >"$work/$name.session"
  session "$work/$name.session" || { echo "FAIL: $name"; failed=1; }
done <<TABLE
wrong-password|nntps://localhost:$nnrpd_port ca=$ca timeout=20|wrong|600|the news server refused the login (481
untrusted|nntps://localhost:$nnrpd_port timeout=20|$NNTP_PASS|600|the server's certificate is not trusted
other-name|nntps://127.0.0.1:$nnrpd_port ca=$ca timeout=20|$NNTP_PASS|600|the server's certificate is not trusted
open-file|localhost:$port starttls ca=$ca timeout=20|$NNTP_PASS|644|nntp.auth may be read by others
no-login|localhost:$port starttls ca=$ca timeout=20|$NNTP_PASS|none|the news server asks for a login
TABLE
[ "$failed" = 0 ] && echo ok
exit $failed
