"""The web door against telnet: the time from opening the page (or the
connection) to "Login or NEW: ", and the node's output (a 100 KB file
shown with "type") through the WebSocket and through telnet; each on a
quiet door and with three other nodes busy showing the same file. Run
through web.sh."""
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "web"))
import weblib  # noqa: E402
from weblib import doorlib  # noqa: E402
from output_bench import big_text  # noqa: E402

CALLS = int(os.environ.get("CALLS", "10"))
PROMPT = "Login or NEW: "
MODULES = os.path.join(os.environ.get("KOBBLE_PEERS", "/var/cache/kobble-test"), "node", "node_modules")


def median(ms):
    return "median %7.1f ms  (min %.1f, max %.1f, %d runs)" % (statistics.median(ms), min(ms), max(ms), len(ms))


def browser(mode, url, n):
    p = subprocess.run(["node", os.path.join(HERE, "web_page.js"), mode, url, str(n)], capture_output=True,
                       text=True, env=dict(os.environ, NODE_PATH=MODULES), timeout=600)
    if p.returncode:
        raise RuntimeError(p.stderr)
    return json.loads(p.stdout.strip().splitlines()[-1])


def connect_times(make, n):
    times = []
    for _ in range(n):
        start = time.perf_counter()
        c = make()
        c.expect(PROMPT, 30)
        times.append((time.perf_counter() - start) * 1000)
        c.close()
        time.sleep(0.3)  # the node goes back to the pool
    return times


def type_times(c, n):
    times = []
    c.line("ann")
    c.expect("-> ", 30)
    for i in range(n + 1):
        start = time.perf_counter()
        c.line("type big.txt")
        c.expect("END OF THE BIG FILE", 60)
        c.expect("-> ", 60)
        if i:
            times.append((time.perf_counter() - start) * 1000)
    c.close()
    return times


class Busy:
    """Three telnet callers logged in, showing the big file over and over."""

    def __init__(self, door):
        self.stop = False
        self.threads = [threading.Thread(target=self.run, args=(door,)) for _ in range(3)]
        for t in self.threads:
            t.start()
        time.sleep(2)

    def run(self, door):
        c = doorlib.Caller(door.telnet_port)
        c.expect(PROMPT, 30)
        c.line("ann")
        c.expect("-> ", 30)
        while not self.stop:
            c.line("type big.txt")
            c.expect("-> ", 60)
        c.close()

    def end(self):
        self.stop = True
        for t in self.threads:
            t.join()
        time.sleep(1)


def main():
    doorlib.skip_unless_built()
    system = weblib.System()
    try:
        system.account("ann", "flag=Disable_pager_reading_messages:on", "Ann")
        home = os.path.join(system.root, "users", "ann")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "big.txt"), "w") as f:
            f.write(big_text())
        door = weblib.WebDoor(system, nodes="1-8", per_address="1000", rate="100000 1", login_per_address="100")
        has_browser = os.path.isdir(os.path.join(MODULES, "playwright-core")) and os.path.exists("/usr/bin/chromium")
        print("kobble-door web and telnet, %d CPUs, %s" % (os.cpu_count(), door.url))
        for label, busy in (("quiet door", False), ("three other nodes showing the file", True)):
            with open(os.path.join(home, "big.txt"), "w") as f:  # a call's end may tidy the home directory
                f.write(big_text())
            load = Busy(door) if busy else None
            print("%s:" % label)
            print("  connect to %r" % PROMPT)
            print("    %-26s %s" % ("telnet", median(connect_times(lambda: doorlib.Caller(door.telnet_port), CALLS))))
            print("    %-26s %s" % ("WebSocket", median(connect_times(lambda: weblib.WsCaller(door.web_port), CALLS))))
            if has_browser:
                print("    %-26s %s" % ("browser, page opened", median(browser("open", door.url, CALLS))))
            print("  \"type\" of a 100 KB file, to the prompt")
            for name, make in (("telnet", lambda: doorlib.Caller(door.telnet_port)),
                               ("WebSocket", lambda: weblib.WsCaller(door.web_port))):
                c = make()
                c.expect(PROMPT, 30)
                times = type_times(c, CALLS)
                rate = 100 * 1024 / (statistics.median(times) / 1000) / 1024
                print("    %-26s %s  = %6.0f KB/s" % (name, median(times), rate))
            if has_browser:
                times = browser("type", door.url, CALLS)
                rate = 100 * 1024 / (statistics.median(times) / 1000) / 1024
                print("    %-26s %s  = %6.0f KB/s" % ("browser (xterm.js shows it)", median(times), rate))
            if load:
                load.end()
        door.stop(60)
    finally:
        system.cleanup()


if __name__ == "__main__":
    main()
