#!/usr/bin/env python3
"""A guest tries to write outside the upload area, through the real front
door with the real sz on the caller's side.

Tried: the upload name "-ZU" (which, given to rz as an option, turns on
ZMODEM with unrestricted paths) while the caller's sz sends
"../system/aliases" with its full path; then a plain upload name with the
same full-path sender under ZMODEM. Checked: the name is refused and said
why, the sender's path is never honoured (the upload lands in the holding
area under the name the caller gave), no file outside the holding area
changes, and a transfer the caller breaks off leaves a line in the events
log.
"""
import hashlib
import os
import select
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "door"))
import doorlib  # noqa: E402
from doorlib import Caller, Door  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def snapshot(root):
    """Every file outside the holding area, the logs, the home directories
    and what every call changes, with a digest of its content."""
    seen = {}
    for dirpath, dirs, files in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel.split(os.sep)[0] in ("uploads", "admin", "users") or rel == os.path.join("system", "listings"):
            continue
        for name in files:
            path = os.path.join(dirpath, name)
            if os.path.relpath(path, root) == os.path.join("system", "data"):
                continue  # the caller counter
            with open(path, "rb") as f:
                seen[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return seen


def relay(c, argv, cwd, stall=60, stop="< UNSUCCESSFUL TRANSFER >"):
    """Runs the caller's program on pipes joined to the telnet connection,
    as a terminal program does; the bytes the node sent after "Ready to
    receive" are its first input. Goes on while bytes move; gives up only
    after stall seconds without any. A sender the node gave up on would
    go on repeating itself for a minute: it is stopped once the node says
    so. Returns the program's exit code."""
    start = len(c.shown())
    mark = c.text.rfind(b"Ready to receive")
    pending = c.text[mark + len("Ready to receive"):] if mark >= 0 else b""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    if pending:
        proc.stdin.write(pending)
    moved = time.time()
    out = proc.stdout.fileno()
    while time.time() - moved < stall:
        ready, _, _ = select.select([c.sock, out], [], [], 0.5)
        if out in ready:
            data = os.read(out, 65536)
            if not data:
                break
            c.sock.sendall(data.replace(b"\xff", b"\xff\xff"))
            moved = time.time()
        if c.sock in ready:
            before = len(c.text)
            if not c.pump(0):
                break
            try:
                proc.stdin.write(c.text[before:])
            except BrokenPipeError:
                pass
            moved = time.time()
        if proc.poll() is not None and out not in ready:
            # It may have written its last bytes (ZMODEM's closing "OO")
            # between the select and its end: pass on all it left.
            while True:
                data = os.read(out, 65536)
                if not data:
                    break
                c.sock.sendall(data.replace(b"\xff", b"\xff\xff"))
            break
        if stop in c.shown()[start:]:
            proc.kill()
            break
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    try:
        return proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def wait_any(c, texts, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        shown = c.shown()
        hits = [(shown.find(t, c.pos), t) for t in texts]
        hits = [h for h in hits if h[0] >= 0]
        if hits:
            at, t = min(hits)
            c.pos = at + len(t)
            return t
        c.pump(0.2)
    raise AssertionError("expected one of %r; the caller saw:\n%s" % (texts, c.shown()[-1500:]))


def upload(c, name, sender, caller_dir):
    """R with name; answers the description; when the node is ready, runs
    the caller's sender. Returns what the node said first."""
    c.send("R")
    c.expect("Receive: ")
    c.line(name)
    said = wait_any(c, ["Illegal filename.", "Description (44 chars): ", "not permitted"])
    if said != "Description (44 chars): ":
        return said
    c.line("From the far end of the line")
    said = wait_any(c, ["Ready to receive", "(y/n)? "])
    if said != "Ready to receive":
        c.line("y")
        c.expect("Ready to receive")
    relay(c, sender, caller_dir)
    return "Ready to receive"


def test_guest_cannot_write_outside(system):
    root = system.root
    caller_dir = os.path.join(system.work, "caller", "deep")
    os.makedirs(os.path.join(system.work, "caller", "system"))
    os.makedirs(caller_dir)
    payload = b"pwn: | touch " + os.path.join(system.work, "owned").encode() + b"\n"
    with open(os.path.join(system.work, "caller", "system", "aliases"), "wb") as f:
        f.write(payload)
    before = snapshot(root)
    full_path_sender = ["sz", "--zmodem", "--binary", "--full-path", "../system/aliases"]

    door = Door(system, doorlib.handover_modes()[0], nodes="1")
    c = Caller(door.telnet_port)
    c.expect("Login or NEW: ")
    c.line("guest")
    c.expect("-> ")
    c.line("files")
    c.expect("(>")

    said = upload(c, "-ZU", full_path_sender, caller_dir)
    check(said == "Illegal filename.", "the name -ZU was taken (%s)" % said)
    if said == "Illegal filename.":
        c.expect('(A file name never begins with "-".)')
    c.expect("(>", timeout=30)
    said = upload(c, "../system/aliases", full_path_sender, caller_dir)
    check(said == "Illegal filename.", "the name ../system/aliases was taken (%s)" % said)
    c.expect("(>", timeout=30)

    c.send("P")
    c.send("z")
    c.expect("Z protocol selected")
    c.expect("(>")
    # The road works: a plain sender's file lands in the holding area.
    said = upload(c, "up.bin", ["sz", "--zmodem", "--binary", "aliases"], os.path.join(caller_dir, "..", "system"))
    check(said == "Ready to receive", "a plain upload was refused: %s" % said)
    c.expect("(>", timeout=30)
    # A sender that names a path out of the holding area is refused whole.
    said = upload(c, "up2.bin", full_path_sender, caller_dir)
    c.expect("(>", timeout=30)

    # A transfer the caller breaks off is logged, not silent.
    c.send("R")
    c.expect("Receive: ")
    c.line("broken.bin")
    c.expect("Description (44 chars): ")
    c.line("Never arrives at all")
    c.expect("Ready to receive")
    c.send(b"\x18" * 10)
    c.expect("< UNSUCCESSFUL TRANSFER >", timeout=60)
    c.expect("(>")
    c.send("Q")
    c.expect("-> ")
    c.line("bye")
    c.wait_closed(20)
    door.stop()

    after = snapshot(root)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    check(not changed, "files outside the holding area changed: %r" % changed)
    check(not os.path.exists(os.path.join(system.work, "owned")), "the alias ran a command")
    try:
        with open(os.path.join(root, "uploads", "up.bin"), "rb") as f:
            check(f.read() == payload, "the upload holds something else")
    except OSError as e:
        failures.append("the plain upload did not land in the holding area: %s" % e)
    check(not os.path.exists(os.path.join(root, "uploads", "-ZU")), "an upload named -ZU was kept")
    for name in os.listdir(os.path.join(root, "uploads")):
        check(name in ("up.bin", "up2.bin", "@files", ".keep"), "the holding area holds %r" % name)
    events = system.read("admin/events") if system.exists("admin/events") else ""
    check("Unsuccessful upload to" in events and "broken.bin" in events,
          "the broken-off upload was not logged:\n" + events)
    if failures:
        raise AssertionError("; ".join(failures))


if __name__ == "__main__":
    if subprocess.run(["sh", "-c", "command -v sz && command -v rz"], capture_output=True).returncode != 0:
        print("lrzsz is not installed: skipped")
        sys.exit(77)
    sys.exit(doorlib.run([test_guest_cannot_write_outside]))
