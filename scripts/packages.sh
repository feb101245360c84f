# Sourced by the scripts: install_missing PACKAGE... installs, through
# apt-get, those of the Debian packages that are not installed yet.
install_missing() {
  need=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
  done
  [ -n "$need" ] || return 0
  echo "Installing:$need"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
}

# install_inn: Debian's INN for the news-server test. Its configure step
# fails on a host whose name has no domain; give inn.conf one and finish
# the configuration. The test skips itself when INN still cannot run.
install_inn() {
  dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q "install ok installed" && return 0
  echo "Installing: inn2"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq inn2 || true
  if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
    echo 'domain: localdomain' | $SUDO tee -a /etc/news/inn.conf >/dev/null
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO dpkg --configure -a || true
}
