# Sourced by the news-server tests (bash): a private INN on a loopback port,
# its configuration, database, spool and logs in a directory of the test's
# own. Nothing of the machine's INN setup is used or changed: the programs
# come from the tree scripts/test.sh unpacks the Debian packages into
# ($KOBBLE_PEERS/root), or from an installed inn2 when there is no such
# tree, and the private inn.conf names every path.
#
#   inn_find                sets inn_root (the tree, "" for an installed
#                           INN) and innbin, or skips the test (exit 77)
#   inn_make DIR            writes a private instance into DIR
#   inn_start DIR           starts its innd on a free port; sets port
#   inn_stop_all            shuts every started innd down
#   as_news DIR PROGRAM...  runs one of INN's programs as the user news
#                           against the instance in DIR
#   inn_auth DIR USER PASS  readers must log in (AUTHINFO) as USER, PASS
#   inn_tls DIR             a test CA and a certificate for "localhost"
#                           ($inst/tls/ca.pem); readers may use STARTTLS
#   nnrpd_start DIR [-S]    a reader server of its own on a free port
#                           (nnrpd_port); -S: TLS from the first byte
#
# KINN_BASE_CONF names the inn.conf the private one starts from (default:
# the package's); KINN_INN_ENV holds extra NAME=value words for the
# environment of INN's programs.

skip() { echo "SKIPPED: $*"; exit 77; }

inn_find() {
  local tree=${KOBBLE_PEERS:-/var/cache/kobble-test}/root
  if [ -x "$tree/usr/lib/news/bin/innd" ]; then
    inn_root=$tree
  elif [ -x /usr/lib/news/bin/innd ]; then
    inn_root=""
  else
    skip "INN is not here (scripts/test.sh unpacks Debian's inn2 into $tree)"
  fi
  innbin=$inn_root/usr/lib/news/bin
  [ "$(id -u)" = 0 ] || skip "INN's programs run as the user news; this needs root"
  id news >/dev/null 2>&1 || skip "there is no user news"
  # The unpacked tree's programs look for INN's libraries where the
  # package would have put them.
  inn_libs=""
  [ -n "$inn_root" ] && inn_libs="LD_LIBRARY_PATH=$inn_root/usr/lib/news"
  inn_pids=()
  inn_dirs=()
}

as_news() {
  local inst=$1; shift
  # shellcheck disable=SC2086
  runuser -u news -- env $inn_libs ${KINN_INN_ENV:-} INNCONF="$inst/etc/inn.conf" "$@"
}

# The keys the private inn.conf sets, whatever the one it starts from
# says. Load and rate limits are off: a test machine is often busy, and
# nnrpd refuses readers with "400 load at N, try later" above its load
# limit (16 by default), and innd runs its readers at a lower priority.
# innd itself is started without a limit on connections (-i 0) and does
# not limit their rate unless told to.
inn_conf() {
  local inst=$1 port=$2
  cat <<CONF
pathhost: inntest.example.org
domain: example.org
server: 127.0.0.1
port: $port
bindaddress: 127.0.0.1
bindaddress6: none
nnrpdpostport: $port
docancels: require-auth
nnrpdloadlimit: 0
nicekids: 0
pathnews: $inn_root/usr/lib/news
pathbin: $innbin
pathcontrol: $innbin/control
pathfilter: $inn_root/etc/news/filter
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
CONF
}

inn_make() {
  local inst=$1 base=${KINN_BASE_CONF:-$inn_root/etc/news/inn.conf}
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$inst"
  cp -r "$inn_root/etc/news" "$inst/etc" || skip "INN's configuration is missing ($inn_root/etc/news)"
  for d in db run log spool spool/articles spool/overview spool/incoming spool/incoming/tmp spool/outgoing \
           spool/archive http; do
    mkdir -p "$inst/$d"
  done
  local keys
  keys=$(inn_conf "$inst" "$port" | sed 's/:.*//' | paste -sd '|')
  { grep -v -E "^[[:space:]]*($keys)[[:space:]]*:" "$base"; inn_conf "$inst" "$port"; } >"$inst/etc/inn.conf"
  cp "$inn_root/usr/lib/news/examples/active" "$inn_root/usr/lib/news/examples/newsgroups" "$inst/db/" 2>/dev/null ||
    skip "INN's example active and newsgroups files are missing"
  : >"$inst/db/active.times"
  : >"$inst/db/history"
  chown -R news:news "$inst"
  (cd "$inst/db" && as_news "$inst" "$innbin/makedbz" -i -o) >"$inst/setup.log" 2>&1 ||
    skip "INN's makedbz failed: $(cat "$inst/setup.log")"
}

inn_start() {
  local inst=$1
  inn_make "$inst"
  as_news "$inst" "$innbin/innd" -f -i 0 >"$inst/innd.log" 2>&1 &
  local pid=$!
  inn_pids+=("$pid")
  inn_dirs+=("$inst")
  # innd is up when it answers on its control channel; a busy machine may
  # take long to get there, so wait as long as it lives.
  local up="" started=$SECONDS
  while [ $((SECONDS - started)) -lt 120 ]; do
    if as_news "$inst" "$innbin/ctlinnd" -t 5 mode >/dev/null 2>&1; then up=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$up" ] || { echo "FAIL: INN's innd did not start"; cat "$inst/innd.log"; exit 1; }
  for g in comp.os.linux.misc control control.cancel; do
    as_news "$inst" "$innbin/ctlinnd" -t 30 newgroup "$g" y >/dev/null || { echo "FAIL: ctlinnd newgroup $g"; exit 1; }
  done
}

inn_auth() {
  local inst=$1 user=$2 pass=$3
  printf '%s:%s\n' "$user" "$(openssl passwd -6 "$pass")" >"$inst/etc/readers.passwd"
  cat >"$inst/etc/readers.conf" <<CONF
auth "readers" {
    auth: "ckpasswd -f $inst/etc/readers.passwd"
}
access "readers" {
    users: "$user"
    newsgroups: "*"
    access: RPA
}
CONF
  chown news:news "$inst/etc/readers.passwd" "$inst/etc/readers.conf"
  chmod 600 "$inst/etc/readers.passwd"
}

inn_tls() {
  local inst=$1 t=$1/tls
  mkdir -p "$t"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kobble Test CA" \
    -keyout "$t/ca.key" -out "$t/ca.pem" >/dev/null 2>&1 || skip "openssl cannot make a test CA"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$t/server.key" -out "$t/server.csr" \
    >/dev/null 2>&1 || skip "openssl cannot make a test key"
  printf 'subjectAltName=DNS:localhost\n' >"$t/ext"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial -days 2 \
    -extfile "$t/ext" -out "$t/server.pem" >/dev/null 2>&1 || skip "openssl cannot sign the test certificate"
  printf 'tlscafile: %s\ntlscertfile: %s\ntlskeyfile: %s\n' "$t/ca.pem" "$t/server.pem" "$t/server.key" \
    >>"$inst/etc/inn.conf"
  chown -R news:news "$t"
  chmod 600 "$t/server.key"
}

nnrpd_start() {
  local inst=$1; shift
  nnrpd_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  as_news "$inst" "$innbin/nnrpd" -D -f -b 127.0.0.1 -p "$nnrpd_port" "$@" >"$inst/nnrpd-$nnrpd_port.log" 2>&1 &
  inn_pids+=("$!")
  local i
  for i in $(seq 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $nnrpd_port), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: nnrpd did not start"; cat "$inst/nnrpd-$nnrpd_port.log"; exit 1
}

inn_stop_all() {
  local inst p
  for inst in "${inn_dirs[@]}"; do
    as_news "$inst" "$innbin/ctlinnd" -t 5 shutdown "test over" >/dev/null 2>&1
  done
  for p in "${inn_pids[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
}
