#!/bin/bash
# The sample's mail hook program on its own, with stand-ins for uux and
# sendmail that record the argument vector they were given: hostile
# addresses are refused before any transport starts, and good ones reach
# uux and sendmail behind "--".
set -u
src=${KOBBLE_SOURCE:?}
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
. "$src/tests/tools/check.sh"

mkdir -p "$top/bin" "$top/spool"
for p in uux sendmail; do
  cat >"$top/bin/$p" <<SH
#!/bin/sh
printf '[%s]' "\$0" "\$@" > "$top/argv"
cat > /dev/null
SH
  chmod 755 "$top/bin/$p"
done
printf 'spool: %s\n' "$top/spool" >"$top/static"

run() {  # address...
  rm -f "$top/argv"
  echo letter | env -i PATH="$top/bin:/usr/bin:/bin" KOBBLE="$top/static" KOBBLE_SENDMAIL="$top/bin/sendmail" \
    sh "$src/sample/bin/mail-out" "$@" 2>/dev/null
}

hostile=(
  '-s/tmp/x!carol' '-Ifoo!carol' '-ZU' '--help' 'hub!-Ifoo!carol' 'hub!-ZU' 'hub!!carol' '.hub!carol'
  'carol@-oProxyCommand=x' '-oProxyCommand=x@far.org' 'carol@far.org;id' 'hub!carol)(x' 'hub!carol>x'
  'hub!carol x' $'hub!carol\nx' 'hub!$(id)' 'carol@' '' 'justaname'
)
for a in "${hostile[@]}"; do
  run -- "$a"
  check "refused: $a" "2 no run" "$? $([ -e "$top/argv" ] && cat "$top/argv" || echo no run)"
done
run -- 'hub!carol' extra
check "one address only" "2" "$?"

run -- 'hub!gate!carol'
check "uucp path" "0 [$top/bin/uux][-p][-r][--][hub!rmail][(gate!carol)]" "$? $(cat "$top/argv")"
run -- 'carol@far-away.org'
check "internet" "0 [$top/bin/sendmail][-i][--][carol@far-away.org]" "$? $(cat "$top/argv")"
run 'carol%inner@outer.org'
check "without the dashes" "0 [$top/bin/sendmail][-i][--][carol%inner@outer.org]" "$? $(cat "$top/argv")"
finish
