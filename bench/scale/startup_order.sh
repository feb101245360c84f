#!/bin/bash
# Makes cmake/startup.order: the functions kobble runs from its start to
# the login prompt (on the console and on a line), which the link lays out side by side (see
# kobble_link_static in cmake/kobble.cmake). Run it again after large
# changes to the start-up; names that no longer exist do no harm.
#
#   bench/scale/startup_order.sh [build directory]      (needs valgrind)
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
static=$(python3 - "$top" "$work/sys" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "session"))
from driver import prepare_system
print(prepare_system(os.path.join(sys.argv[1], "sample"), sys.argv[2]))
PY
)
# kobble under callgrind, its counters dumped at the prompt: a call on the
# console, and a call on a line (as the front door hands one over).
for mode in local online; do
  KOBBLE=$static TERM=vt100 python3 - "$bin/kobble" "$work/cg-$mode.out" "$mode" <<'PY'
import os, pty, select, subprocess, sys, time
kobble, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
args = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, kobble]
if mode == "local":
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("valgrind", args + ["local"])
else:
    fd, line = os.openpty()
    env = dict(os.environ, KOBBLE_LINE=os.ttyname(line))
    null = os.open(os.devnull, os.O_RDWR)
    pid = subprocess.Popen(args + ["online", "38400"], env=env, stdin=null, stdout=null, stderr=null).pid
seen, start = b"", time.time()
while b"Login or NEW: " not in seen and time.time() - start < 120:
    if select.select([fd], [], [], 5)[0]:
        try:
            seen += os.read(fd, 4096)
        except OSError:
            break
subprocess.run(["callgrind_control", "-d", str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(1)
os.kill(pid, 9)
os.waitpid(pid, 0)
PY
done
for mode in local online; do ls -t "$work"/cg-$mode.out* | head -1; done | xargs cat |
  grep -E "^c?fn=\([0-9]+\) " | sed -E 's/^c?fn=\([0-9]+\) //' | grep -v "^0x\|^(below\|^\$\|'" | sort -u > "$top/cmake/startup.order"
echo "cmake/startup.order: $(wc -l < "$top/cmake/startup.order") functions"
