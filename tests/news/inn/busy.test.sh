#!/bin/bash
# The news-server test on a machine far busier than INN allows: INN's
# programs see a load average of 50 (getloadavg from a small preloaded
# library), and the inn.conf the private instance starts from refuses
# readers above a load of 1. First a private instance shows that the fake
# load reaches the readers innd starts (with the limit put back, a reader
# is refused with "400 load at 50.00"); then the whole news-server test
# runs under the same load and must pass.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/instance.sh"
inn_find
command -v cc >/dev/null || skip "no C compiler for the fake load"

work=$(mktemp -d /tmp/kinnb.XXXXXX)
chmod 755 "$work"
trap 'inn_stop_all; rm -rf "$work"' EXIT

cc -shared -fPIC -o "$work/fakeload.so" -x c - <<'C' || { echo "FAIL: building the fake load"; exit 1; }
int getloadavg(double load[], int n) {
  for (int i = 0; i < n; i++) load[i] = 50.0;
  return n;
}
C
chmod 755 "$work/fakeload.so"
{ grep -v -E '^[[:space:]]*nnrpdloadlimit[[:space:]]*:' "$inn_root/etc/news/inn.conf"; echo "nnrpdloadlimit: 1"; } \
  >"$work/inn.conf"
export KINN_BASE_CONF=$work/inn.conf KINN_INN_ENV="LD_PRELOAD=$work/fakeload.so"

inst=$work/inn
inn_start "$inst"
python3 "$here/nntp_feed.py" reader "$port" || { echo "FAIL: the private instance refused a reader"; exit 1; }
sed -i 's/^nnrpdloadlimit: 0$/nnrpdloadlimit: 1/' "$inst/etc/inn.conf"
refused=$(python3 "$here/nntp_feed.py" reader "$port")
case $refused in
  *"400 load at 50.00"*) ;;
  *) echo "FAIL: with the limit of 1 a reader was not refused for the load: $refused"; exit 1 ;;
esac
inn_stop_all
inn_pids=() inn_dirs=()

bash "$here/inn.test.sh"
