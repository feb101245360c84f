#!/bin/bash
# Makes cmake/startup.order: the functions kobble runs from its start to
# the login prompt, which the link lays out side by side (see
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
# kobble on a terminal of its own under callgrind, its counters dumped at
# the prompt.
KOBBLE=$static TERM=vt100 python3 - "$bin/kobble" "$work/cg.out" <<'PY'
import os, pty, select, subprocess, sys, time
kobble, out = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("valgrind", ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out, kobble, "local"])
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
dump=$(ls -t "$work"/cg.out* | head -1)
grep -E "^c?fn=\([0-9]+\) " "$dump" | sed -E 's/^c?fn=\([0-9]+\) //' | grep -v "^0x\|^(below\|^\$\|'" | sort -u > "$top/cmake/startup.order"
echo "cmake/startup.order: $(wc -l < "$top/cmake/startup.order") functions"
