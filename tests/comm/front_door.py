#!/usr/bin/env python3
"""kobble started the way a network front door starts it: "online <speed>"
with the caller's connection as an inherited socket named by KOBBLE_FOSSIL,
standard input and output no terminal. The caller logs in over the socket,
types NUL and 8-bit bytes and floods the line while the program is busy;
the call goes on. A bye closes the connection; a caller who goes away ends
the call "LOST" at once."""
import os
import socket
import subprocess
import sys
import tempfile
import shutil
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "session"))
from driver import prepare_system  # noqa: E402

BIN = os.environ["KOBBLE_BIN"]
TOOLS = os.path.join(os.environ["KOBBLE_BUILD"], "tests")
SAMPLE = os.path.join(os.environ["KOBBLE_SOURCE"], "sample")


class Caller:
    def __init__(self, sock):
        self.sock = sock
        self.seen = b""
        self.pos = 0

    def expect(self, text, timeout=10.0):
        text = text.encode("latin-1")
        deadline = time.time() + timeout
        while True:
            i = self.seen.find(text, self.pos)
            if i >= 0:
                self.pos = i + len(text)
                return
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("expected %r; the caller saw:\n%s" % (text, self.seen[-2000:].decode("latin-1")))
            self.sock.settimeout(min(left, 0.5))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise AssertionError("connection closed while expecting %r; saw:\n%s" % (text, self.seen[-2000:].decode("latin-1")))
            self.seen += data

    def closed_within(self, timeout):
        """True when the program closes the connection within timeout."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.sock.settimeout(max(deadline - time.time(), 0.01))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return False
            except ConnectionResetError:
                return True
            if not data:
                return True
            self.seen += data
        return False

    def send(self, data):
        self.sock.settimeout(None)
        self.sock.sendall(data if isinstance(data, bytes) else data.encode("latin-1"))


def start(root, static):
    ours, theirs = socket.socketpair()
    env = dict(os.environ, KOBBLE=static, TZ="UTC", LANG="C", LC_ALL="C", KOBBLE_FOSSIL=str(theirs.fileno()))
    proc = subprocess.Popen([os.path.join(BIN, "kobble"), "online", "2400"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=root,
                            pass_fds=[theirs.fileno()])
    theirs.close()
    return proc, Caller(ours)


def login(c):
    c.expect("Login or NEW: ")
    c.send("fred\r")
    c.expect("Password: ")
    c.send("secret\r")
    c.expect("-> ")


def fresh_system(work):
    root = os.path.join(work, "sys")
    static = prepare_system(SAMPLE, root)
    subprocess.run([os.path.join(TOOLS, "mkaccount"), static, "fred", "secret", "5", "0", "Fred", "Flint"],
                   cwd=root, check=True, env=dict(os.environ, KOBBLE=static))
    return root, static


def callers(root):
    with open(os.path.join(root, "admin", "callers"), encoding="latin-1") as f:
        return f.read()


def test_bad_input_and_bye(work):
    root, static = fresh_system(work)
    proc, c = start(root, static)
    login(c)
    # NUL and 8-bit bytes at the prompt, then a command that still works.
    c.send(b"\x00\xff\x80\xfe\r")
    c.expect("-> ")
    # A flood of 100 KB typed while the program is busy showing a text.
    c.send("help\r")
    c.send(b"x" * 100000 + b"\r")
    c.expect("No information on that topic.")
    c.send("\rtime\r")
    c.expect("left")
    c.expect("-> ")
    c.send("bye\r")
    assert c.closed_within(5), "the connection stayed open after bye"
    assert proc.wait(5) == 0
    out = proc.stdout.read().decode("latin-1")
    assert "[online 2400]" in out, out
    assert callers(root).rstrip().endswith("BYE"), callers(root)


def test_caller_goes_away(work):
    root, static = fresh_system(work)
    proc, c = start(root, static)
    login(c)
    c.sock.close()
    started = time.time()
    code = proc.wait(5)
    took = time.time() - started
    assert code == 0, code
    assert took < 1.0, "the call took %.2f s to end" % took
    assert callers(root).rstrip().endswith("LOST"), callers(root)


def main():
    failed = 0
    for test in (test_bad_input_and_bye, test_caller_goes_away):
        work = tempfile.mkdtemp(prefix="kf")
        try:
            test(work)
            print("ok", test.__name__)
        except Exception as e:  # noqa: BLE001
            failed += 1
            print("FAIL", test.__name__, e)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
