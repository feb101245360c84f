"""What showing text to a caller through the front door costs: system calls
of the node's kobble and of the door's relay (counted with strace), and the
time the caller waits. Run through output.sh."""
import os
import re
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "door"))
import doorlib  # noqa: E402

CALLS = int(os.environ.get("CALLS", "20"))
PROMPT = "Login or NEW: "
COMMAND_PROMPT = "-> "
BIG_SIZE = 100 * 1024


def big_text():
    lines, n = [], 0
    while sum(len(l) for l in lines) < BIG_SIZE:
        n += 1
        lines.append(("line %05d " % n + "the quick brown fox jumps over the lazy dog " * 2)[:78] + "\n")
    return "".join(lines) + "END OF THE BIG FILE\n"


class Trace:
    """strace on running processes, -f: each process's system calls by name."""

    def __init__(self, pids, path):
        self.path = path
        args = ["strace", "-f", "-qq", "-o", path]
        for p in pids:
            args += ["-p", str(p)]
        self.proc = subprocess.Popen(args, stderr=subprocess.DEVNULL)
        # strace says nothing when it is attached; the trace file shows it.
        deadline = time.time() + 10
        while time.time() < deadline and not (os.path.exists(path) and os.path.getsize(path) > 0):
            time.sleep(0.01)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait()
        counts = {}  # pid -> {syscall: n}
        execs = {}
        with open(self.path, errors="replace") as f:
            for line in f:
                m = re.match(r"(\d+)\s+(?:<\.\.\. )?(\w+)", line)
                if not m or line.startswith("%d +++" % int(m.group(1))):
                    continue
                pid, name = int(m.group(1)), m.group(2)
                if "resumed>" in line:
                    continue  # counted at its start
                counts.setdefault(pid, {}).setdefault(name, 0)
                counts[pid][name] += 1
                if name == "execve" and "kobble\"" in line:
                    execs[pid] = "kobble"
        os.unlink(self.path)
        return counts, execs


def summary(calls):
    total = sum(calls.values())
    writes = sum(calls.get(n, 0) for n in ("write", "writev", "sendto", "sendmsg"))
    reads = sum(calls.get(n, 0) for n in ("read", "readv", "recvfrom", "recvmsg"))
    polls = sum(calls.get(n, 0) for n in ("poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait"))
    return "%7d calls: %6d writes %6d reads %6d polls" % (total, writes, reads, polls)


def kobble_pid(door):
    for pid in door.children():
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "kobble":
                    return pid
        except OSError:
            pass
    raise RuntimeError("no kobble under the door")


def parent(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def timed(c, command, marker):
    start = time.perf_counter()
    c.line(command)
    if marker:
        c.expect(marker, 30)
    c.expect(COMMAND_PROMPT, 30)
    return time.perf_counter() - start


def login(door):
    c = doorlib.Caller(door.telnet_port)
    c.expect(PROMPT, 20)
    c.line("ann")
    c.expect(COMMAND_PROMPT, 20)
    return c


def median_ms(seconds):
    return "median %7.1f ms" % statistics.median(s * 1000 for s in seconds)


def main():
    doorlib.skip_unless_built()
    mode = doorlib.handover_modes()[0]
    system = doorlib.System()
    try:
        system.account("ann", "flag=Disable_pager_reading_messages:on", "Ann")
        home = os.path.join(system.root, "users", "ann")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "big.txt"), "w") as f:
            f.write(big_text())
        door = doorlib.Door(system, mode, nodes="1-4", per_address="1000", rate="100000 1")
        print("kobble-door, hand-over %s, %d CPUs" % (mode, os.cpu_count()))

        # System calls from connect to the login prompt: the door followed
        # through its relay to the node's kobble.
        trace = Trace([door.proc.pid], "/tmp/kobble-output-trace.%d" % os.getpid())
        c = doorlib.Caller(door.telnet_port)
        c.expect(PROMPT, 20)
        counts, execs = trace.stop()
        c.close()
        print("connect to %r (strace):" % PROMPT)
        for p in sorted(counts):
            if p != door.proc.pid:
                name = "kobble" if execs.get(p) == "kobble" else "door relay"
                print("  %-30s %s" % (name, summary(counts[p])))
        time.sleep(0.5)

        times = []
        for _ in range(CALLS):
            start = time.perf_counter()
            c = doorlib.Caller(door.telnet_port)
            c.expect(PROMPT, 20)
            times.append(time.perf_counter() - start)
            c.close()
        print("  %-30s %s   (%d calls)" % ("time", median_ms(times), len(times)))

        # Text to a caller who is logged in: a help topic (about 1 KB) and a
        # 100 KB file with "type", with no paging.
        c = login(door)
        kobble = kobble_pid(door)
        relay = parent(kobble)
        cases = [("help admin", None, "help admin (1 KB)"), ("type big.txt", "END OF THE BIG FILE", "type of a 100 KB file")]
        for command, marker, label in cases:
            timed(c, command, marker)  # warm the caches
            trace = Trace([kobble, relay], "/tmp/kobble-output-trace.%d" % os.getpid())
            timed(c, command, marker)
            counts, _ = trace.stop()
            print("%s (strace):" % label)
            print("  %-30s %s" % ("kobble", summary(counts.get(kobble, {}))))
            print("  %-30s %s" % ("door relay", summary(counts.get(relay, {}))))
            n = max(3, CALLS // 4) if marker else CALLS
            print("  %-30s %s   (%d runs)" % ("time to the prompt", median_ms([timed(c, command, marker)
                                                                            for _ in range(n)]), n))
        c.line("bye")
        c.wait_closed(10)
        door.stop(60)
    finally:
        system.cleanup()


if __name__ == "__main__":
    main()
