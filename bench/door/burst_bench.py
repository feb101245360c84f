"""Many callers at once through the front door, beside a bare fork-and-exec
server; run through burst.sh."""
import os
import select
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "door"))
import doorlib  # noqa: E402
from doorlib import BINARY, DO, DONT, ECHO, IAC, NAWS, SB, SE, SGA, TTYPE, WILL, WONT  # noqa: E402

BURST = int(os.environ.get("BURST", "250"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))
REDIAL = int(os.environ.get("REDIAL", "32"))
SECONDS = float(os.environ.get("SECONDS", "10"))
PROMPT = b"Login or NEW: "
BUSY = b"busy"


def refusals(data):
    """A terminal that speaks no options: WONT to every DO, DONT to every WILL."""
    out = bytearray()
    i = 0
    while i + 2 < len(data) + 0:
        if data[i] == IAC and data[i + 1] in (DO, WILL):
            out += bytes([IAC, WONT if data[i + 1] == DO else DONT, data[i + 2]])
            i += 3
        else:
            i += 1
    return bytes(out)


def terminal_answers(data, asked):
    """A terminal program (as telnet in an xterm, or a BBS client): it
    gives its terminal type and window size, agrees to echo and binary, and
    answers the question where its cursor is, as an ANSI-BBS terminal does
    (first column, then two further on after a two-byte character). asked
    counts the cursor questions so far; the answer, and the new count."""
    out = bytearray()
    i = 0
    while i + 2 < len(data):
        if data[i] == IAC and data[i + 1] == DO:
            opt = data[i + 2]
            if opt == TTYPE:
                out += bytes([IAC, WILL, TTYPE])
            elif opt == NAWS:
                out += bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE])
            else:
                out += bytes([IAC, WILL if opt in (SGA, BINARY) else WONT, opt])
            i += 3
        elif data[i] == IAC and data[i + 1] == WILL:
            out += bytes([IAC, DO if data[i + 2] in (ECHO, SGA, BINARY) else DONT, data[i + 2]])
            i += 3
        elif data[i] == IAC and data[i + 1] == SB and data[i + 2] == TTYPE:
            out += bytes([IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE])
            i += 3
        else:
            i += 1
    for _ in range(data.count(b"\x1b[6n")):
        asked += 1
        out += b"\x1b[1;%dR" % (1 if asked % 2 else 3)
    return bytes(out), asked


def burst(port, count, limit=60, terminal=False, phases=None):
    """count connections at once; seconds to the prompt for each that got
    it, and how many heard the busy text or nothing. The callers refuse
    every option and answer nothing (a terminal that speaks no ANSI), or
    with terminal, answer as a terminal program does. phases, when given,
    collects for each caller the seconds to the first byte (the door's
    relay is running) and to the node's question to the terminal."""
    socks, start, seen, took, busy, asked = [], {}, {}, [], 0, {}
    t0 = time.perf_counter()
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
        start[s] = time.perf_counter()
        seen[s] = b""
        asked[s] = 0
    waiting = set(socks)
    deadline = t0 + limit
    while waiting and time.perf_counter() < deadline:
        r, _, _ = select.select(list(waiting), [], [], 0.5)
        for s in r:
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if data:
                if terminal:
                    answer, asked[s] = terminal_answers(data, asked[s])
                else:
                    answer = refusals(data)
                try:
                    if answer:
                        s.send(answer)
                except OSError:
                    pass
                if phases is not None:
                    now = time.perf_counter() - start[s]
                    if not seen[s]:
                        phases.setdefault("first byte", []).append(now)
                    if b"\x1b[6n" in data and b"\x1b[6n" not in seen[s]:
                        phases.setdefault("node asks", []).append(now)
            seen[s] += data
            if PROMPT in seen[s]:
                took.append(time.perf_counter() - start[s])
                waiting.discard(s)
            elif BUSY in seen[s] or not data:
                busy += BUSY in seen[s]
                waiting.discard(s)
    for s in socks:
        s.close()
    return took, busy, len(waiting)


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p))] * 1000 if v else float("nan")


def report(name, took, busy, silent, count, phases=None):
    print("%-30s prompt %3d/%d  busy %3d  silent %3d   median %7.1f ms   p99 %7.1f ms" %
          (name, len(took), count, busy, silent, pct(took, 0.5), pct(took, 0.99)))
    for what in ("first byte", "node asks"):
        if phases and phases.get(what):
            print("%-30s %-39s median %7.1f ms   p99 %7.1f ms" % ("", "  " + what, pct(phases[what], 0.5),
                                                                    pct(phases[what], 0.99)))


def wait_idle(door, nodes):
    """Until every node is back in the pool (the log ends every call)."""
    deadline = time.time() + 60
    while time.time() < deadline:
        log = door.log()
        if log.count(" connect ") == log.count(" end "):
            return
        time.sleep(0.1)


def redial(port, callers, seconds):
    calls, busy, silent = [0], [0], [0]
    lock = threading.Lock()
    stop = time.time() + seconds

    def caller():
        while time.time() < stop:
            took, b, s = burst(port, 1, 20)
            with lock:
                calls[0] += len(took)
                busy[0] += b
                silent[0] += s
    threads = [threading.Thread(target=caller) for _ in range(callers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return calls[0], busy[0], silent[0]


def bye_to_close(system, port, n=10):
    """A caller of its own for each call: the sample's guest may call only
    so often a day."""
    times = []
    for i in range(n):
        system.account("bye%d" % i)
        c = doorlib.Caller(port)
        c.expect("Login or NEW: ", 30)
        c.send("bye%d\r" % i)
        c.expect("-> ", 30)
        start = time.perf_counter()
        c.send("bye\r")
        c.wait_closed(30)
        times.append(time.perf_counter() - start)
        c.close()
    return times


def main():
    doorlib.skip_unless_built()
    mode = doorlib.handover_modes()[0]
    system = doorlib.System()
    bare_port = None
    socat = None
    try:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            bare_port = s.getsockname()[1]
        socat = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork,backlog=4096" % bare_port,
                                  "EXEC:" + os.environ["PROMPT_PROGRAM"]], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        nodes = max(BURST, 64)
        door = doorlib.Door(system, mode, nodes="1-%d" % nodes, per_address="10000", rate="100000 1",
                            negotiate="1000", stall="120")
        print("kobble-door (hand-over %s, backlog %s) beside socat, %d CPUs, load %.1f" %
              (mode, open("/proc/sys/net/core/somaxconn").read().strip(), os.cpu_count(), os.getloadavg()[0]))
        print("%d callers at once, %d rounds, %d nodes; through the door a terminal that answers nothing"
              " (the node waits a second for its answer) and a terminal program that answers:" %
              (BURST, ROUNDS, nodes))
        ratios = {False: [], True: []}
        for r in range(ROUNDS):
            took, busy, silent = burst(bare_port, BURST)
            bare_p99 = pct(took, 0.99)
            report("  bare server, round %d" % (r + 1), took, busy, silent, BURST)
            for terminal in (False, True):
                phases = {}
                took, busy, silent = burst(door.telnet_port, BURST, terminal=terminal, phases=phases)
                report("  the door, %s, round %d" % ("terminal" if terminal else "no answer", r + 1), took, busy,
                       silent, BURST, phases)
                ratios[terminal].append(pct(took, 0.99) / bare_p99)
                wait_idle(door, nodes)
        for terminal in (False, True):
            print("  p99 door / bare, %-10s %s (goal: at most 1.25)   (load %.1f)" %
                  ("terminal:" if terminal else "no answer:", "  ".join("%.2f" % x for x in ratios[terminal]),
                   os.getloadavg()[0]))
        door.stop(120)

        door = doorlib.Door(system, mode, nodes="1-64", per_address="10000", rate="100000 1", negotiate="1000")
        calls, busy, silent = redial(door.telnet_port, REDIAL, SECONDS)
        print("%d callers redialling into 64 nodes for %.0f s: %d calls, %d busy, %d silent   (load %.1f)" %
              (REDIAL, SECONDS, calls, busy, silent, os.getloadavg()[0]))
        wait_idle(door, 64)
        times = bye_to_close(system, door.telnet_port)
        print("\"bye\" to the connection closed, through the door: median %.1f ms, max %.1f ms (%d calls)" %
              (pct(times, 0.5), max(times) * 1000, len(times)))
        door.stop(120)
    finally:
        for door in doorlib._doors:
            if door.proc.poll() is None:
                door.proc.kill()
                door.proc.wait()
        if socat:
            socat.terminate()
            socat.wait()
        system.cleanup()


if __name__ == "__main__":
    sys.stdout.reconfigure(line_buffering=True)
    main()
