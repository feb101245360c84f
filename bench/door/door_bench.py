"""Measures the front door; run through run.sh."""
import os
import pty
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "door"))
import doorlib  # noqa: E402

CALLS = int(os.environ.get("CALLS", "40"))
PROMPT = "Login or NEW: "


def figures(name, seconds):
    ms = sorted(s * 1000 for s in seconds)
    p90 = ms[int(len(ms) * 0.9) - 1]
    print("%-44s median %6.1f ms   p90 %6.1f ms   (%d calls)" % (name, statistics.median(ms), p90, len(ms)))


def door_call(port):
    start = time.perf_counter()
    c = doorlib.Caller(port)
    c.expect(PROMPT, 20)
    took = time.perf_counter() - start
    c.close()
    return took


def bare_call(system, mode):
    """kobble online on a pseudo-terminal of its own: as its line when it
    has a line driver, else as its console."""
    master, slave = pty.openpty()
    start = time.perf_counter()
    program = [os.path.join(doorlib.BIN, "kobble"), "online", "38400"]
    if mode == "console":
        proc = subprocess.Popen(program, stdin=slave, stdout=slave, stderr=slave, env=system.env, cwd=system.root,
                                start_new_session=True)
        os.close(slave)
        held = os.open("/dev/null", os.O_RDONLY)
    else:
        env = dict(system.env, KOBBLE_LINE=os.ttyname(slave))
        proc = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env, cwd=system.root, start_new_session=True)
        # Held open until the prompt: a master whose slave nobody has open
        # reads as an error, not as "nothing yet".
        held = slave
    seen, asked = b"", 0
    while PROMPT.encode() not in seen:
        r, _, _ = select.select([master], [], [], 20)
        if not r:
            raise RuntimeError("no prompt from kobble")
        seen += os.read(master, 65536)
        # Answered as the door's callers answer it: an ANSI-BBS terminal.
        while seen.count(b"\x1b[6n") > asked:
            asked += 1
            os.write(master, b"\x1b[1;%dR" % (1 if asked % 2 else 3))
    took = time.perf_counter() - start
    os.close(held)
    proc.kill()
    proc.wait()
    os.close(master)
    return took


def wait_free(door, calls):
    deadline = time.time() + 20
    while door.log().count(" end ") < calls and time.time() < deadline:
        time.sleep(0.01)


def main():
    doorlib.skip_unless_built()
    mode = doorlib.handover_modes()[0]
    system = doorlib.System()
    try:
        door = doorlib.Door(system, mode, nodes="1-16", per_address="1000", rate="100000 1")
        print("kobble-door, hand-over %s, %d CPUs" % (mode, os.cpu_count()))
        door_call(door.telnet_port)  # warm the caches
        times = []
        for _ in range(CALLS):
            times.append(door_call(door.telnet_port))
            wait_free(door, len(times) + 1)
        figures("connect to login prompt, through the door", times)
        figures("start to login prompt, bare kobble online", [bare_call(system, mode) for _ in range(CALLS)])

        # Accepting: connect, take the first negotiation, hang up.
        n = 10 * CALLS
        start = time.perf_counter()
        for _ in range(n):
            s = socket.create_connection(("127.0.0.1", door.telnet_port))
            s.recv(64)
            s.close()
        took = time.perf_counter() - start
        print("%-44s %6.0f per second   (%d connections)" % ("connections accepted, one at a time", n / took, n))

        # Whole calls to the prompt, 8 callers at once on 16 nodes.
        # A node is free again once its kobble has gone; a caller who comes
        # back faster than that may find every node busy, and is counted.
        done, busy, stop = [0], [0], time.time() + 5
        lock = threading.Lock()

        def caller():
            while time.time() < stop:
                try:
                    door_call(door.telnet_port)
                    with lock:
                        done[0] += 1
                except AssertionError:
                    with lock:
                        busy[0] += 1
        threads = [threading.Thread(target=caller) for _ in range(8)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        took = time.perf_counter() - start
        print("%-44s %6.1f per second   (%d calls, %d found every node busy)" %
              ("calls to the login prompt, 8 at once", done[0] / took, done[0], busy[0]))
        door.stop(60)
    finally:
        system.cleanup()


if __name__ == "__main__":
    main()
