#!/usr/bin/env python3
"""A caller with real lrzsz against the real kobble on a pseudo-terminal.

kobble runs a local call on the terminal; its protocol programs (sz and rz
through the sample's send-files and receive-file) talk to that terminal.
The caller's half of each transfer runs on pipes, and this script copies
bytes between those pipes and the terminal's master side, as a terminal
program on the other end of a line would.

Checked: a 1 MB binary file crosses intact both ways with ZMODEM and
YMODEM (with the argument "x": 10,000 bytes with XMODEM); the "transfer"
log lines and the account's kilobyte counters; a
download the caller aborts with Ctrl-X five times is unsuccessful,
counts nothing and is noted in the events log; the call ends with its
callers log line.
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "session"))
import driver  # noqa: E402

build = os.environ["KOBBLE_BUILD"]
source = os.environ["KOBBLE_SOURCE"]
failures = []
STATUS_LINE = b"\x1b7\x1b[1;1H"


def check(ok, what):
    if not ok:
        failures.append(what)


def relay(session, argv, cwd, stall=60):
    """Run the caller's program on pipes, joined to the terminal. Bytes the
    terminal showed after the last expectation are the program's first
    input. Goes on while bytes move: gives up only after stall seconds in
    which none did (a busy machine makes a transfer slower, not wrong).
    Returns the program's exit code."""
    start = session.raw_pos
    pending = session.output[start:]
    session.output = session.output[:start]
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)
    to_prog = proc.stdin.fileno()
    from_prog = proc.stdout.fileno()
    if pending:
        os.write(to_prog, pending)
    seen = b""
    moved = time.time()
    while time.time() - moved < stall:
        ready, _, _ = select.select([session.master, from_prog], [], [], 0.5)
        if from_prog in ready:
            data = os.read(from_prog, 65536)
            if not data:
                break
            moved = time.time()
            while data:
                data = data[os.write(session.master, data):]
        if session.master in ready:
            try:
                data = os.read(session.master, 65536)
            except OSError:
                break
            seen += data
            if data:
                moved = time.time()
                try:
                    os.write(to_prog, data)
                except BrokenPipeError:
                    pass
    proc.stdin.close()
    try:
        code = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = proc.wait()
    # kobble may have written on before the program noticed its end: what
    # kobble itself shows begins with the status line it redraws after
    # every child program (an escape sequence no protocol sends).
    back = seen.find(STATUS_LINE)
    if back >= 0:
        session.output += seen[back:]
    return code


class Caller(driver.Session):
    """The session of the driver, keeping the place in the raw output where
    the last expectation ended (the text view drops carriage returns)."""

    raw_pos = 0

    def expect(self, pattern, regex=False, timeout=30.0):
        """Waits while the program is still writing: the time limit counts
        from the last output, so a busy machine only makes it slower."""
        deadline = time.time() + timeout
        seen = len(self.output)
        while True:
            if len(self.output) != seen:
                seen = len(self.output)
                deadline = time.time() + timeout
            raw = self.output.decode("latin-1")
            # Match on the text without carriage returns, then find the
            # same end in the raw bytes.
            text = raw.replace("\r", "")
            m = re.compile(pattern if regex else re.escape(pattern), re.S).search(text, self.pos)
            if m:
                self.pos = m.end()
                count = 0
                for i, c in enumerate(raw):
                    if count == m.end():
                        self.raw_pos = i
                        break
                    if c != "\r":
                        count += 1
                else:
                    self.raw_pos = len(raw)
                return True
            if time.time() > deadline or (self.proc.poll() is not None and not self.pump(0.2)):
                failures.append("expected %r; output ends with:\n%s" % (pattern, text[-1500:]))
                return False
            self.pump(0.2)

    def line(self, text):
        self.send(text.encode() + b"\r")


def main():
    # "x": the XMODEM test, on a small file (XMODEM is slow to start and
    # goes 128 bytes at a time); otherwise ZMODEM, YMODEM and the abort.
    xmodem = sys.argv[1:] == ["x"]
    work = tempfile.mkdtemp(prefix="kz")
    root = os.path.join(work, "sys")
    static = driver.prepare_system(os.path.join(source, "sample"), root)
    # A megabyte at 2400 bits a second (the estimate on the console) takes
    # 72 minutes: give the caller two hours.
    with open(static, "a") as f:
        f.write("times: 120 120 120 120 120 120 120 120 120 120\n")
    env = dict(os.environ)
    env.update({"KOBBLE": static, "TERM": "vt100", "LANG": "C", "LC_ALL": "C", "TZ": "UTC"})
    subprocess.run([os.path.join(build, "tests", "mkaccount"), static, "rider", "ride", "3", "0",
                    "kb_up=500", "Rita Rider"], check=True, env=env)
    payload = os.urandom(1 << 20)
    with open(os.path.join(root, "files", "general", "big.bin"), "wb") as f:
        f.write(payload)
    caller_dir = os.path.join(work, "caller")
    os.mkdir(caller_dir)
    with open(os.path.join(caller_dir, "mine.bin"), "wb") as f:
        f.write(payload[::-1])
    small = payload[:10000]
    with open(os.path.join(root, "files", "general", "small.bin"), "wb") as f:
        f.write(small)
    with open(os.path.join(caller_dir, "small.bin"), "wb") as f:
        f.write(small)

    s = Caller(os.path.join(build, "bin", "kobble"), root, ["local"], env)
    try:
        s.expect("Login or NEW: ")
        s.line("rider")
        s.expect("Password: ")
        s.line("ride")
        s.expect("(?=help!) -> ")
        s.line("files")
        s.expect("(>")

        if not xmodem:
            for letter, flag in (("Z", "--zmodem"), ("Y", "--ymodem")):
                s.send(b"P")
                s.send(letter.lower().encode())
                s.expect("%s protocol selected" % letter)
                # Download: kobble's sz, the caller's rz.
                got = os.path.join(caller_dir, "got" + letter)
                os.mkdir(got)
                s.send(b"S")
                s.expect("Send: ")
                s.line("big.bin")
                s.expect("8192 blocks, 1024k, with %s protocol\n" % letter)
                code = relay(s, ["rz", flag, "--binary", "--quiet"], got)
                check(code == 0, "%s download: the caller's rz ended with %s" % (letter, code))
                s.expect("(>")
                try:
                    with open(os.path.join(got, "big.bin"), "rb") as f:
                        check(f.read() == payload, "%s download differs" % letter)
                except OSError as e:
                    failures.append("%s download: %s" % (letter, e))
                # Upload: the caller's sz, kobble's rz into the uploads area.
                name = "up%s.bin" % letter.lower()
                s.send(b"R")
                s.expect("Receive: ")
                s.line(name)
                s.expect("Description (44 chars): ")
                s.line("The same megabyte, backwards")
                s.expect("Ready to receive\n")
                code = relay(s, ["sz", flag, "--1k", "--binary", "--quiet", "mine.bin"], caller_dir)
                check(code == 0, "%s upload: the caller's sz ended with %s" % (letter, code))
                s.expect("(>")
                try:
                    with open(os.path.join(root, "uploads", name), "rb") as f:
                        check(f.read() == payload[::-1], "%s upload differs" % letter)
                except OSError as e:
                    failures.append("%s upload: %s" % (letter, e))

            # The caller gives up: Ctrl-X five times instead of starting rz.
            s.send(b"P")
            s.send(b"z")
            s.expect("Z protocol selected")
            s.send(b"S")
            s.expect("Send: ")
            s.line("readme.txt")
            s.expect("with Z protocol\n")
            s.send(b"\x18" * 5)
            s.expect("< UNSUCCESSFUL TRANSFER >")
            s.expect("(>")
        else:
            # XMODEM, one file of 10,000 bytes each way (it arrives padded to
            # whole blocks of 128).
            s.send(b"P")
            s.send(b"x")
            s.expect("X protocol selected")
            s.send(b"S")
            s.expect("Send: ")
            s.line("small.bin")
            s.expect("79 blocks, 10k, with X protocol\n")
            code = relay(s, ["rz", "--xmodem", "--binary", "--quiet", "smallx.bin"], caller_dir)
            check(code == 0, "X download: the caller's rz ended with %s" % code)
            s.expect("(>")
            try:
                with open(os.path.join(caller_dir, "smallx.bin"), "rb") as f:
                    check(f.read()[:len(small)] == small, "X download differs")
            except OSError as e:
                failures.append("X download: %s" % e)
            s.send(b"R")
            s.expect("Receive: ")
            s.line("upx.bin")
            s.expect("Description (44 chars): ")
            s.line("Ten thousand bytes")
            s.expect("Ready to receive\n")
            code = relay(s, ["sz", "--xmodem", "--binary", "--quiet", "small.bin"], caller_dir)
            check(code == 0, "X upload: the caller's sz ended with %s" % code)
            s.expect("(>")
            try:
                with open(os.path.join(root, "uploads", "upx.bin"), "rb") as f:
                    check(f.read()[:len(small)] == small, "X upload differs")
            except OSError as e:
                failures.append("X upload: %s" % e)

        s.send(b"I")
        s.expect("509 KB brought in, 10 KB taken away" if xmodem else "2548 KB brought in, 2048 KB taken away")
        s.send(b"Q")
        s.expect("(?=help!) -> ")
        s.line("bye")
        code = s.wait(10)
        check(code == 0, "exit code %s" % code)
    finally:
        if s.proc.poll() is None:
            s.wait(0.1)

    with open(os.path.join(root, "admin", "transfer")) as f:
        log = f.read()
    want = [r"\| S 0 Z 1024k %s/files/general/big\.bin$",
            r"\| R 0 Z 1024k %s/uploads/upz\.bin$",
            r"\| S 0 Y 1024k %s/files/general/big\.bin$",
            r"\| R 0 Y 1024k %s/uploads/upy\.bin$"]
    if xmodem:
        want = [r"\| S 0 X 10k %s/files/general/small\.bin$",
                r"\| R 0 X 9k %s/uploads/upx\.bin$"]
    lines = [re.sub(" +", " ", l) for l in log.splitlines()]
    check(len(lines) == len(want), "transfer log holds %d lines:\n%s" % (len(lines), log))
    for pattern, line in zip(want, lines):
        check(re.search(pattern % re.escape(root), line), "transfer log line %r" % line)
    with open(os.path.join(root, "admin", "callers")) as f:
        callers = f.read()
    check(re.search(r"rider .* BYE$", callers, re.M), "callers log: %r" % callers)
    if not xmodem:
        # The aborted download is no transfer, but the sysop hears of it.
        with open(os.path.join(root, "admin", "events")) as f:
            events = f.read()
        check(re.search(r"Unsuccessful download of .*/files/general/readme\.txt with Z protocol", events),
              "events log: %r" % events)
    with open(os.path.join(root, "uploads", "@files")) as f:
        want = "upx.bin Ten thousand bytes\n" if xmodem else \
            "upy.bin The same megabyte, backwards\nupz.bin The same megabyte, backwards\n"
        check(f.read() == want, "upload descriptions")

    if failures:
        with open(os.path.join(work, "session.txt"), "wb") as f:
            f.write(s.output)
        print("\n".join("FAIL " + f for f in failures))
        print("kept", work)
        return 1
    subprocess.run(["rm", "-rf", work])
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
