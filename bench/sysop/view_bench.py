"""The sysop's view under 64 busy nodes; run through run.sh.

The nodes are live processes whose state files are written the way a node
writes its own (the whole file to a temporary name, renamed into place),
round-robin as fast as the view keeps up with, over a system directory that
holds what a board in use leaves behind: a callers log of 20000 calls and
the other nodes' message files. Each change carries a token in its "where";
the time until the view's output shows that token is the latency."""
import os
import select
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "door"))
import doorlib  # noqa: E402

NODES = int(os.environ.get("NODES", "64"))
CHANGES = int(os.environ.get("CHANGES", "2000"))
IDLE = int(os.environ.get("IDLE", "30"))
STATES = ["logging in", "on-line", "in a door", "transferring"]


def start_time(pid):
    text = open("/proc/%d/stat" % pid).read()
    return int(text[text.rindex(")") + 2:].split()[19])


def cpu_ticks(pid):
    text = open("/proc/%d/stat" % pid).read()
    f = text[text.rindex(")") + 2:].split()
    return int(f[11]) + int(f[12])


def write_state(d, node, pid, started, state, where):
    body = ("node: %d\nline: 192.0.2.%d\nstate: %s\nname: user%02d\nwhere: %s\nsince: %d\nlogin: %d\n"
            "paged: 0\nconsole: \npid: %d\nstarted: %d\n") % (node, node, state, node, where, time.time(),
                                                              time.time(), pid, started)
    tmp = os.path.join(d, "node%d.new%d" % (node, os.getpid()))
    with open(tmp, "w") as f:
        f.write(body)
    os.rename(tmp, os.path.join(d, "node%d" % node))


def main():
    system = doorlib.System()
    nodes_dir = os.path.join(system.root, "admin", "nodes")
    os.makedirs(nodes_dir, exist_ok=True)
    with open(os.path.join(system.root, "admin", "callers"), "w") as f:
        for i in range(20000):
            f.write("%05d 38400 user%02d   User %02d <2>                   1:00p   1:10p   MON  12  BYE\n"
                    % (i % 100000, i % 64, i % 64))
    sleepers = [subprocess.Popen(["sleep", "1000"]) for _ in range(NODES)]
    procs = [(p.pid, start_time(p.pid)) for p in sleepers]
    for n in range(NODES):
        write_state(nodes_dir, n + 1, procs[n][0], procs[n][1], "on-line", "command prompt")
        with open(os.path.join(nodes_dir, "node%d.msg" % (n + 1)), "w") as f:
            f.write("user01\tuser%02d\t0\thello\n" % (n + 1))

    view = subprocess.Popen([os.path.join(doorlib.BIN, "sysview")], stdout=subprocess.PIPE, env=system.env)
    seen = {}
    buf = [b""]
    stop = threading.Event()

    def reader():
        fd = view.stdout.fileno()
        while not stop.is_set():
            r, _, _ = select.select([fd], [], [], 0.2)
            if not r:
                continue
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return
            now = time.monotonic()
            text = buf[0] + chunk
            start = 0
            while True:
                i = text.find(b"tok", start)
                if i < 0 or i + 9 > len(text):
                    break
                tok = text[i:i + 9]
                seen.setdefault(tok, now)
                start = i + 3
            buf[0] = text[-16:]

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    time.sleep(1)

    latencies = []
    begin = time.monotonic()
    for k in range(CHANGES):
        n = k % NODES
        tok = b"tok%06d" % k
        t0 = time.monotonic()
        write_state(nodes_dir, n + 1, procs[n][0], procs[n][1], STATES[k % len(STATES)], tok.decode())
        deadline = t0 + 5
        while tok not in seen and time.monotonic() < deadline:
            time.sleep(0.0002)
        if tok in seen:
            latencies.append(seen[tok] - t0)
    elapsed = time.monotonic() - begin
    latencies.sort()

    def pct(p):
        return latencies[min(len(latencies) - 1, int(p * len(latencies)))] * 1000

    print("nodes %d, %d changes in %.1f s (%.0f a second), %d shown" % (NODES, CHANGES, elapsed, CHANGES / elapsed,
                                                                     len(latencies)))
    print("change to view: median %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms" % (pct(0.5), pct(0.95), pct(0.99),
                                                                                 latencies[-1] * 1000))
    # A killed node: the time until the view drops it.
    victim = sleepers[0]
    t0 = time.monotonic()
    victim.kill()
    path = os.path.join(nodes_dir, "node1")
    while os.path.exists(path) and time.monotonic() - t0 < 5:
        time.sleep(0.0002)
    print("killed node: %s %.2f ms after the kill" % ("STILL LISTED" if os.path.exists(path) else "cleared by the view",
                                                     (time.monotonic() - t0) * 1000))

    time.sleep(2)
    hz = os.sysconf("SC_CLK_TCK")
    before = cpu_ticks(view.pid)
    time.sleep(IDLE)
    after = cpu_ticks(view.pid)
    print("idle view over %d s: %d ticks = %.3f s of CPU" % (IDLE, after - before, (after - before) / hz))
    stop.set()
    view.terminate()
    view.wait()
    for p in sleepers:
        p.kill()
        p.wait()
    system.cleanup()


if __name__ == "__main__":
    main()
