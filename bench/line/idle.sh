#!/bin/bash
# Benchmark: the CPU an idle node uses. kobble starts with no argument on a
# copy of the sample system, its line a pseudo-terminal where a modem
# answers the initialisation with OK, and waits for a call for a while (30
# seconds by default); also a call at the login prompt with the caller
# silent. Prints the CPU seconds (user + system) the program used while
# waiting. Not a test: nothing fails for being slow.
#
#   bench/line/idle.sh [build directory] [seconds]
set -eu
build=${1:-build}
seconds=${2:-30}
bin=$(cd "$build/bin" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 - "$bin" "$top" "$seconds" <<'PY'
import os, sys, time, tempfile, shutil
bin_dir, top, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
sys.path.insert(0, os.path.join(top, "tests", "session"))
from driver import Session, prepare_system

def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def measure(label, args, ready):
    work = tempfile.mkdtemp(prefix="kb")
    try:
        root = os.path.join(work, "sys")
        static = prepare_system(os.path.join(top, "sample"), root)
        env = dict(os.environ, KOBBLE=static, TZ="UTC", LANG="C", LC_ALL="C")
        s = Session(os.path.join(bin_dir, "kobble"), root, args, env, line=True)
        ready(s)
        before = cpu_seconds(s.proc.pid)
        end = time.time() + seconds
        while time.time() < end:
            s.pump(0.5)
        used = cpu_seconds(s.proc.pid) - before
        print("%-36s %5.0f s waited, %.3f s CPU" % (label, seconds, used))
        s.proc.kill()
        s.proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)

def modem_ok(s):
    assert s.expect("ATZ", line=True)
    s.send(b"\r\nOK\r\n", line=True)
    assert s.expect("Awaiting Call..")

measure("waiting for a call (no argument)", [], modem_ok)
measure("silent caller at the login prompt", ["online", "2400"],
        lambda s: s.expect("Login or NEW: ", line=True))
PY
