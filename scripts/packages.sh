# Sourced by the scripts.
#
# install_missing PACKAGE...   installs, through apt-get, those of the
#     Debian packages that are not installed yet (without the packages
#     they only recommend).
#
# unpack_peers PACKAGE...      fetches the Debian packages of programs the
#     tests run as peers (INN, Taylor UUCP) and unpacks them, without
#     installing them, into $KOBBLE_PEERS/root (default
#     /var/cache/kobble-test/root), reused by later runs. Installing these
#     would enable services at boot (innd, inetd, the UUCP socket, a mail
#     server pulled in as a dependency) and run their configure steps on
#     /etc; unpacked, nothing of theirs runs except what a test starts with
#     its own configuration. Only the shared libraries their programs link
#     are installed, as ordinary packages. The tests find the tree through
#     KOBBLE_PEERS and fall back to an installed copy.

KOBBLE_PEERS=${KOBBLE_PEERS:-/var/cache/kobble-test}
export KOBBLE_PEERS

apt_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

apt_updated=""
apt_update_once() {
  [ -n "$apt_updated" ] && return 0
  apt_as_root apt-get update -qq && apt_updated=1
}

install_missing() {
  need=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
  done
  [ -n "$need" ] || return 0
  echo "Installing:$need"
  apt_update_once
  apt_as_root apt-get install -y -qq --no-install-recommends $need
}

# The library packages a .deb depends on: its Depends field, first of each
# set of alternatives, keeping the shared-library packages (lib...N,
# lib...Ng, zlib1g) and leaving out programs, daemons and Perl modules.
deb_libraries() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -e 's/|.*//' -e 's/[(:].*//' -e 's/[[:space:]]//g' |
    grep -E '^(lib[a-z0-9.+-]*[0-9]g?|zlib1g)$'
}

unpack_peers() {
  root=$KOBBLE_PEERS/root
  stamp=$root/.unpacked
  missing=""
  for p in "$@"; do
    grep -qx "$p" "$stamp" 2>/dev/null || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Not unpacking$missing: the tests that run them need root"
    return 0
  fi
  mkdir -p "$KOBBLE_PEERS/debs"
  chmod 755 "$KOBBLE_PEERS"
  (
    # Two runs at once unpack once.
    flock 9
    missing=""
    for p in "$@"; do
      grep -qx "$p" "$stamp" 2>/dev/null || missing="$missing $p"
    done
    [ -n "$missing" ] || exit 0
    echo "Unpacking into $root:$missing"
    apt_update_once || exit 1
    cd "$KOBBLE_PEERS/debs" || exit 1
    rm -f -- *.deb
    # shellcheck disable=SC2086
    apt-get download -qq -o APT::Sandbox::User=root $missing || exit 1
    libs=""
    for deb in *.deb; do
      libs="$libs $(deb_libraries "$deb" | tr '\n' ' ')"
    done
    # shellcheck disable=SC2086
    install_missing $libs || exit 1
    # The packages already there stay; the new ones join them in a copy
    # that replaces the tree at once, so that a test never sees half of it.
    rm -rf "$root.new"
    if [ -d "$root" ]; then cp -a "$root" "$root.new"; else mkdir -p "$root.new"; fi
    for deb in *.deb; do
      dpkg-deb -x "$deb" "$root.new" || exit 1
    done
    for p in $missing; do echo "$p"; done >>"$root.new/.unpacked"
    rm -rf "$root.old"
    [ -d "$root" ] && mv "$root" "$root.old"
    mv "$root.new" "$root" && rm -rf "$root.old" && rm -f -- *.deb
  ) 9>"$KOBBLE_PEERS/.lock"
}
