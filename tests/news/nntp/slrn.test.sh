#!/bin/bash
# A newsreader that people use (slrn, Debian), driven in tmux, and a
# caller on NNTP forums share a group on a private INN: slrn posts, the
# caller reads it and posts, slrn reads the caller's posting. Skipped
# (exit 77) where INN, slrn or tmux cannot be had.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../inn/instance.sh"
inn_find
command -v slrn >/dev/null || skip "no slrn (Debian's slrn)"
command -v tmux >/dev/null || skip "no tmux"

work=$(mktemp -d /tmp/knslrn.XXXXXX)
chmod 755 "$work"
T="tmux -L kslrn$$"
cleanup() {
  $T kill-server 2>/dev/null
  inn_stop_all
  [ -n "${KINN_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
session() { python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --tools "$KOBBLE_BUILD/tests" \
              --sample "$KOBBLE_SOURCE/sample" "$1"; }
fail() { echo "FAIL: $*"; $T capture-pane -p 2>/dev/null; exit 1; }
# wait_screen TEXT: until slrn's screen shows TEXT (30 s).
wait_screen() {
  for _ in $(seq 150); do
    $T capture-pane -p 2>/dev/null | grep -q -F -- "$1" && return 0
    sleep 0.2
  done
  fail "slrn's screen never showed: $1"
}

inn_start "$work/inn"
as_news "$work/inn" "$innbin/ctlinnd" -t 30 newgroup kobble.test y >/dev/null || fail "newgroup"
python3 "$here/articles.py" "$work/feed" kobble.test 1 Test
python3 "$here/../inn/nntp_feed.py" ihave "$port" "$work/feed/Test1" >/dev/null || fail "INN did not take the feed"

home=$work/home
mkdir -p "$home"
printf '#!/bin/sh\nfor f; do :; done\necho "Words from slrn." >> "$f"\n' >"$work/editor"
chmod +x "$work/editor"
cat >"$home/.slrnrc" <<RC
set hostname "slrn.example.org"
set username "sally"
set realname "Sally Slrn"
set editor_command "$work/editor '%s'"
set confirm_actions 0
RC
slrn_run() {
  $T new-session -d -x 100 -y 30 \
    "env HOME=$home TERM=xterm slrn --nntp -h 127.0.0.1 -p $port -f $home/.jnewsrc 2>>$work/slrn.err; sleep 60"
}

# slrn posts.
echo "kobble.test: " >"$home/.jnewsrc"
slrn_run
wait_screen "kobble.test"
$T send-keys Enter
wait_screen "Test article 1"
$T send-keys P
wait_screen "Newsgroup:"
$T send-keys Enter
wait_screen "Subject:"
$T send-keys -l "Posted by slrn"
$T send-keys Enter
wait_screen "Post the message?"
$T send-keys y
wait_screen "Posting...done."
$T kill-server

# The caller reads it and posts.
export NNTP_PORT=$port
session "$here/slrn_read.session" || fail "the caller's session"

# slrn reads the caller's posting, the only one it has not read.
echo "kobble.test: 1-2" >"$home/.jnewsrc"
slrn_run
wait_screen "kobble.test"
$T send-keys Enter
wait_screen "For the slrn reader"
$T send-keys Enter
wait_screen "Words for slrn."
$T capture-pane -p | grep -q "ann@junction" || fail "slrn does not show the caller as the author"
echo ok
