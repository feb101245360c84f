#!/bin/sh
# Stands in for kobble in the front-door tests: opens the line the way the
# door handed it over, says what it was given, and answers a few commands
# so that the tests can see sizes, bytes and hang-ups from the node's side.
if [ -n "${KOBBLE_LINE:-}" ]; then
  exec 0<>"$KOBBLE_LINE" 1>&0
elif [ -n "${KOBBLE_FOSSIL:-}" ]; then
  exec 0<&3 1>&3 3<&-
fi
stty icanon icrnl -echo opost onlcr
echo "args: $*"
echo "size: $(stty size)"
echo "term: $TERM"
echo "$(grep '^device:' "$KOBBLE" | tail -n 1)"
echo "ready"
while IFS= read -r line; do
  case "$line" in
    size) echo "size: $(stty size)" ;;
    sink) stty raw -echo; echo "sinking"; grep -aqF "end-of-the-megabyte" && echo "took it all"; exec cat >/dev/null ;;
    flood) yes "a long line that nobody reads, over and over and over again" ;;
    take) stty raw -echo; echo "taking"; head -c 4096 >/dev/null; echo "took 4096"; exit 0 ;;
    hangup) exec 0<&- 1>&- 2>&-; sleep 5; exit 0 ;;
    login) case "${KOBBLE_DOOR_NOTICE:-}" in
             [3-9]) eval "printf L >&$KOBBLE_DOOR_NOTICE"; echo "logged in" ;;
             *) echo "no notice" ;;
           esac ;;
    env) echo "lang: ${LANG:-none}" ;;
    bye) echo "goodbye"; exit 0 ;;
    *) echo "got: $line" ;;
  esac
done
