#!/bin/bash
# spoolv against a spool built here: the listing line by line, totals, the
# owner rules of -u, removal with -d, configuration errors and Ctrl-C.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
. "$(dirname "$0")/../check.sh"

export TZ=UTC
stamp="2024-03-05 14:07"
spool=$top/spool
kobble=$top/kobble

build_spool() {
  rm -rf "$spool" "$kobble"
  mkdir -p "$spool/alpha" "$spool/beta_exa" "$kobble/uucp"
  cat >"$kobble/uucp/systems" <<'SYS'
# neighbours
beta.example.org	Any ACU 9600 5551234
alpha Any
 gamma indented lines do not count
ALPHA listed again in capitals
delta has no spool directory
SYS
  cd "$spool/alpha"
  : >0000.CMD                                   # a forced poll
  printf 'S D.alphaB0012 D.alphaX0012 fred - D.alphaB0012 0666\nS D.alphaC0012 X.alphaC0012 fred\n' >0012.CMD
  printf 'U fred junction\nF D.alphaX0012\nI D.alphaX0012\nC rmail bob@alpha\n' >0012.XQT
  head -c 1234 /dev/zero >D.alphaB0012
  printf 'S report.txt ~/report.txt mary -' >0013.cmd   # no line end, no second line
  head -c 500 /dev/zero >report.txt
  printf '\n' >0014.CMD                            # empty, but not a poll
  printf 'S missing.dat /tmp/x joe\n' >0015.CMD
  ln -s nowhere 0016.CMD                           # cannot be opened
  cd "$spool/beta_exa"
  printf 'S D.beta0020 D.X0020 root\nS D.betaC0020 X.betaC0020 root\n' >X0020.CMD
  printf 'U root junction\nC rnews\n' >x0020.xqt
  head -c 10 /dev/zero >D.beta0020
  find "$spool" -exec touch -h -d "$stamp" {} +
  cd "$top"
}

cat >"$top/static" <<EOF2
kobble: $kobble
user: $top/users
spool: $spool
node: junction
uucpname: junction
timezone: GMT 0 BST
EOF2
export KOBBLE=$top/static

dashes=----------------------------------------------------------------
alpha_list="
alpha: 6 jobs queued
$dashes
POLL    uucp     05 Mar 14:07        0   forced poll
0012    fred     05 Mar 14:07     1234   rmail bob@alpha
0013    mary     05 Mar 14:07      500   S report.txt
0014    uucp     05 Mar 14:07        0   empty CMD file
0015 CAN'T LOCATE DATA FILE, missing.dat
0015    joe      05 Mar 14:07        0   S missing.dat
???? CAN'T OPEN CALL FILE, 0016.CMD"
beta_list="
beta.example.org: 1 job queued
$dashes
X0020   root     05 Mar 14:07       10   rnews"

# Every system of the "systems" file, each once, in order of name.
build_spool
out=$("$bin/spoolv"); rc=$?
check "full listing" "$alpha_list
$beta_list" "$out"
check "full listing exit code" 0 "$rc"

# Totals after each system.
out=$("$bin/spoolv" -t Beta.Example.Org); rc=$?
check "totals" "$beta_list

                                    10   Total 1 files" "$out"

# -s lists one system only; names given after the options otherwise.
out=$("$bin/spoolv" -sbeta.example.org alpha)
check "-s" "$beta_list" "$out"
out=$("$bin/spoolv" delta nosuch)
check "systems without a spool directory print nothing" "" "$out"

# -u hides other users' jobs.
out=$("$bin/spoolv" -uFred -salpha)
check "-u listing" "
alpha: 6 jobs queued
$dashes
POLL    --       05 Mar 14:07        0   ( not owner )
0012    fred     05 Mar 14:07     1234   rmail bob@alpha
0013    --       05 Mar 14:07      500   ( not owner )
0014    --       05 Mar 14:07        0   ( not owner )
0015 CAN'T LOCATE DATA FILE, missing.dat
0015    --       05 Mar 14:07        0   ( not owner )
???? CAN'T OPEN CALL FILE, 0016.CMD" "$out"

# -u forbids removing another user's job, and a job without an execution file.
out=$("$bin/spoolv" -ufred -d13 2>&1); rc=$?
check "-u refuses another user's job" "spoolv: Not owner of job, 13" "$out"
check "-u refusal exit code" 1 "$rc"
check "refused job stays" "0013.cmd" "$(cd "$spool/alpha" && ls 0013*)"

# -d removes NNNN.* in whichever system holds it, whatever the case.
out=$("$bin/spoolv" -uFRED -d12 2>&1); rc=$?
check "-d12" "Job 12 (alpha) deleted" "$out"
check "-d12 exit code" 0 "$rc"
check "-d12 removed 0012.* only" "0000.CMD 0013.cmd 0014.CMD 0015.CMD 0016.CMD D.alphaB0012 report.txt" \
  "$(cd "$spool/alpha" && echo *)"
out=$("$bin/spoolv" -dx20 2>&1)
check "-dx20" "Job x20 (beta.example.org) deleted" "$out"
check "-dx20 removed X0020.*" "D.beta0020" "$(cd "$spool/beta_exa" && echo *)"

# A job that is nowhere, or an id that is no job id, removes nothing.
for id in 99 '*' 1.2 '0012x' ''; do
  before=$(find "$spool" | sort)
  out=$("$bin/spoolv" "-d$id" 2>&1 >/dev/null); rc=$?
  after=$(find "$spool" | sort)
  check "-d'$id' removes nothing" "$before" "$after"
  check "-d'$id' exit code" 0 "$rc"
  if [ -n "$id" ]; then
    check "-d'$id' message" "spoolv: No such job, $(printf '%s' "$id" | tr '*?.' '___')" "$out"
  fi
done
out=$("$bin/spoolv" -d0 2>&1)
check "-d0 removes the poll" "Job 0 (alpha) deleted" "$out"

# Configuration errors.
out=$(env -u KOBBLE "$bin/spoolv" 2>&1); rc=$?
check "no KOBBLE" "config: define KOBBLE environment variable" "$out"
check "no KOBBLE exit code" 1 "$rc"
out=$(KOBBLE=$top/none "$bin/spoolv" 2>&1); rc=$?
check "missing static file" "config: CANNOT OPEN CONFIG FILE $top/none" "$out"
check "missing static file exit code" 1 "$rc"
printf 'kobble: %s\nnode: my@node\n' "$kobble" >"$top/short"
out=$(KOBBLE=$top/short "$bin/spoolv" 2>&1); rc=$?
check "missing items" 'config: Required item "spool" not set in STATIC file
config: Required item "uucpname" not set in STATIC file' "$out"
check "missing items exit code" 1 "$rc"
printf 'kobble: %s\nnode: my@node\nuucpname: junction\nspool: %s/gone\n' "$kobble" "$top" >"$top/nospool"
out=$(KOBBLE=$top/nospool "$bin/spoolv" 2>&1); rc=$?
check "missing spool directory" "Illegal character \"@\" in configuration option: node
spoolv: CAN'T FIND SPOOL DIRECTORY $top/gone" "$out"
check "missing spool directory exit code" 1 "$rc"

# Ctrl-C ends the program with code 2: a long listing into a pipe that
# nobody reads holds it until the signal comes.
build_spool
mkdir -p "$spool/big"
(cd "$spool/big" && for i in $(seq 1000 3999); do : >"$i.CMD"; done)
fifo=$top/fifo
mkfifo "$fifo"
exec 3<>"$fifo"
"$bin/spoolv" big >"$fifo" &
pid=$!
# Wait until it catches SIGINT and sleeps on the full pipe.
for _ in $(seq 1200); do
  caught=$(awk '/^SigCgt/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
  state=$(awk '/^State/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
  [ -n "$caught" ] && (( 0x$caught & 2 )) && [ "$state" = S ] && break
  sleep 0.1
done
kill -INT "$pid"
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null
wait "$pid"; rc=$?
exec 3>&-
check "Ctrl-C exit code" 2 "$rc"

finish
