#!/bin/bash
# Benchmark: from "bye" to the connection closed. A caller logged in on a
# pseudo-terminal line (kobble online, the line named by KOBBLE_LINE, as a
# front door hands a call over) types bye; the clock runs from the carriage
# return until the caller's side sees the line closed, and on until the
# program has ended. Medians and the slowest of the runs. Not a test:
# nothing fails for being slow.
#
#   bench/line/bye.sh [build directory] [runs] [kobble program to time instead]
#
# The build directory needs the tests (KOBBLE_TESTS=ON) for the program that
# makes the caller's account.
set -eu
build=${1:-build}
runs=${2:-30}
bin=$(cd "$build/bin" && pwd)
tools=$(cd "$build/tests" && pwd)
program=${3:-$bin/kobble}
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 - "$bin" "$tools" "$top" "$runs" "$program" <<'PY'
import os, sys, time, tempfile, shutil, subprocess, select
bin_dir, tools, top, runs, program = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, os.path.join(top, "tests", "session"))
from driver import Session, prepare_system

PROMPT = b"(?=help!) -> "

def one_call(root, env):
    s = Session(program, root, ["online", "2400", "fred"], env, 80, True)
    try:
        seen, deadline = b"", time.monotonic() + 30
        while PROMPT not in seen:
            if time.monotonic() > deadline:
                raise SystemExit("bye.sh: the command prompt never came: %r" % seen[-300:])
            r, _, _ = select.select([s.line_master, s.master], [], [], 1)
            for fd in r:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if fd == s.line_master:
                    seen += data
        os.write(s.line_master, b"bye\r")
        start = time.monotonic()
        closed = None
        while closed is None:
            r, _, _ = select.select([s.line_master], [], [], 5)
            if not r:
                raise SystemExit("bye.sh: the line stayed open 5 s after bye")
            try:
                if not os.read(s.line_master, 65536):
                    closed = time.monotonic()
            except OSError:  # EIO: nobody holds the line's other side
                closed = time.monotonic()
        s.proc.wait(timeout=30)
        ended = time.monotonic()
        return closed - start, ended - start
    finally:
        if s.proc.poll() is None:
            s.proc.kill()
            s.proc.wait()
        os.close(s.line_master)
        os.close(s.master)

work = tempfile.mkdtemp(prefix="kb")
try:
    root = os.path.join(work, "sys")
    static = prepare_system(os.path.join(top, "sample"), root)
    with open(static, "a") as f:
        f.write("calls: 9999 9999 9999 9999 9999 9999 9999 9999 9999 9999\n")  # one caller calls again and again
    env = dict(os.environ, KOBBLE=static, TERM="vt100", LANG="C", LC_ALL="C", TZ="UTC",
               KOBBLE_BIN=bin_dir, KOBBLE_RNEWS="")
    subprocess.run([os.path.join(tools, "mkaccount"), static, "fred", "secret", "5", "0", "Fred", "Flint"],
                   cwd=root, check=True, env=env)
    closes, ends = [], []
    for _ in range(runs):
        c, e = one_call(root, env)
        closes.append(c)
        ends.append(e)
    closes.sort()
    ends.sort()
    print("bye to the line closed: median %.1f ms, slowest %.1f ms; to the program's end: median %.1f ms (%d calls)"
          % (closes[len(closes) // 2] * 1e3, closes[-1] * 1e3, ends[len(ends) // 2] * 1e3, runs))
    print("goal: under 20 ms to the line closed on a pseudo-terminal")
finally:
    shutil.rmtree(work)
PY
