"""Helpers of the front-door tests: a fresh copy of the sample system, a
running kobble-door on free loopback ports, and a small telnet client that
answers the door's questions the way a terminal program does.

The door hands the node's terminal to kobble in one of three ways. "console"
works with every kobble; "line" and "fossil" need a kobble that opens the
line named by KOBBLE_LINE or KOBBLE_FOSSIL. handover_modes() lists the ways
the kobble under test knows; DOOR_HANDOVER=<mode> picks one by hand.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import termios
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "session"))
from driver import prepare_system  # noqa: E402

BIN = os.environ.get("KOBBLE_BIN", "")
SOURCE = os.environ.get("KOBBLE_SOURCE", os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("KOBBLE_BUILD", os.path.join(BIN, ".."))

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, BINARY, TTYPE, NAWS, NEW_ENVIRON, COMPRESS2 = 1, 3, 0, 24, 31, 39, 86


def skip_unless_built():
    if not os.access(os.path.join(BIN, "kobble-door"), os.X_OK):
        print("kobble-door was not built (no libtelnet): skipped")
        sys.exit(0)


def handover_modes():
    """The hand-overs the kobble under test supports: console always; line
    and fossil once kobble reads KOBBLE_LINE and KOBBLE_FOSSIL."""
    if os.environ.get("DOOR_HANDOVER"):
        return [os.environ["DOOR_HANDOVER"]]
    with open(os.path.join(BIN, "kobble"), "rb") as f:
        program = f.read()
    modes = ["console"]
    if b"KOBBLE_LINE" in program:
        modes.insert(0, "line")
    if b"KOBBLE_FOSSIL" in program:
        modes.append("fossil")
    return modes


def line_driver_present():
    return handover_modes()[0] != "console" or os.environ.get("DOOR_HANDOVER") in ("line", "fossil")


class System:
    """A copy of the sample system in a temporary directory."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="kd")
        self.root = os.path.join(self.work, "sys")
        self.static = prepare_system(os.path.join(SOURCE, "sample"), self.root)
        self.env = dict(os.environ, KOBBLE=self.static, LANG="C", LC_ALL="C", TZ="UTC")

    def account(self, name, *settings):
        subprocess.run([os.path.join(BUILD, "tests", "mkaccount"), self.static, name, "-", "2", "0"] + list(settings),
                       cwd=self.root, check=True, env=self.env)

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="latin-1") as f:
            return f.read()

    def exists(self, path):
        return os.path.exists(os.path.join(self.root, path))

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)


_doors = []


class Door:
    """kobble-door on free loopback ports for the system."""

    def __init__(self, system, mode="console", nodes="1-4", ssh=False, **keys):
        _doors.append(self)
        self.system = system
        self.state = os.path.join(system.work, "door")
        self.config = os.path.join(system.work, "door.conf")
        settings = {"static": system.static, "nodes": nodes, "telnet": "127.0.0.1:0",
                    "ssh": "127.0.0.1:0" if ssh else "off", "state": self.state, "handover": mode,
                    "program": os.path.join(BIN, "kobble"), "per-address": "64", "rate": "100 10",
                    "negotiate": "500", "grace": "1", "stall": "30"}
        settings.update({k.replace("_", "-"): str(v) for k, v in keys.items()})
        with open(self.config, "w") as f:
            for k, v in settings.items():
                f.write("%s: %s\n" % (k, v))
        self.proc = subprocess.Popen([os.path.join(BIN, "kobble-door"), self.config], stderr=subprocess.PIPE,
                                     env=system.env, cwd=system.work)
        line = self.proc.stderr.readline().decode()
        m = re.search(r"telnet (\S+) ssh (\S+)", line)
        if not m:
            raise RuntimeError("the door did not start: " + line + self.proc.stderr.read().decode())
        self.telnet_port = int(m.group(1).rsplit(":", 1)[1])
        self.ssh_port = int(m.group(2).rsplit(":", 1)[1]) if m.group(2) != "off" else None

    def log(self):
        path = os.path.join(self.system.root, "admin", "door")
        return open(path).read() if os.path.exists(path) else ""

    def wait_log(self, pattern, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if re.search(pattern, self.log(), re.M):
                return True
            time.sleep(0.05)
        return False

    def children(self):
        """Every process below the door."""
        out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
        kids = {}
        for line in out.split("\n"):
            if line.strip():
                pid, ppid = map(int, line.split())
                kids.setdefault(ppid, []).append(pid)
        found, todo = [], [self.proc.pid]
        while todo:
            for k in kids.get(todo.pop(), []):
                found.append(k)
                todo.append(k)
        return found

    def stop(self, timeout=20):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("the door did not stop within %s s" % timeout)
        self.proc.stderr.close()
        return self.proc.returncode


class Caller:
    """A telnet caller on a plain socket: answers the negotiation with a
    terminal type and a window size and, unless cursor is False, the BBS's
    cursor-position question as an ANSI-BBS terminal; keeps the text it
    was sent."""

    def __init__(self, port, term="ansi", size=(80, 24), answer=True, binary=True, cursor=True, lang=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.term, self.size, self.answer, self.binary, self.lang = term, size, answer, binary, lang
        self.cursor, self.asked_cursor = cursor and answer, 0
        self.text = b""
        self.raw = b""
        self.pos = 0
        self.pending = b""
        self.closed = False
        self.options = []  # (command, option) the door sent

    def _negotiate(self, cmd, opt):
        self.options.append((cmd, opt))
        if not self.answer:
            return
        if cmd == DO:
            if opt == NAWS:
                w, h = self.size
                self.sock.sendall(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, w >> 8, w & 255, h >> 8, h & 255, IAC, SE]))
            elif opt in (TTYPE, SGA) or (opt == BINARY and self.binary) or (opt == NEW_ENVIRON and self.lang):
                self.sock.sendall(bytes([IAC, WILL, opt]))
            else:
                self.sock.sendall(bytes([IAC, WONT, opt]))
        elif cmd == WILL:
            self.sock.sendall(bytes([IAC, DO if opt in (ECHO, SGA) or (opt == BINARY and self.binary) else DONT, opt]))

    def _feed(self, data):
        self.raw += data
        buf = self.pending + data
        self.pending = b""
        out = bytearray()
        i = 0
        while i < len(buf):
            c = buf[i]
            if c != IAC:
                out.append(c)
                i += 1
                continue
            if i + 1 >= len(buf):
                self.pending = buf[i:]
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    self.pending = buf[i:]
                    break
                self._negotiate(cmd, buf[i + 2])
                i += 3
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = buf[i:]
                    break
                if buf[i + 2:i + 4] == bytes([TTYPE, 1]) and self.answer:
                    self.sock.sendall(bytes([IAC, SB, TTYPE, 0]) + self.term.encode() + bytes([IAC, SE]))
                if buf[i + 2:i + 4] == bytes([NEW_ENVIRON, 1]) and self.lang:
                    self.sock.sendall(bytes([IAC, SB, NEW_ENVIRON, 0, 0]) + b"LANG" + bytes([1]) + self.lang.encode()
                                      + bytes([IAC, SE]))
                i = end + 2
            else:
                i += 2
        self.text += bytes(out)
        if self.cursor:
            # As an ANSI-BBS terminal answers the BBS's question where its
            # cursor is (asked at connect): at the first column, then two
            # further on, after a two-byte character.
            for _ in range(bytes(out).count(b"\x1b[6n")):
                self.asked_cursor += 1
                self.sock.sendall(b"\x1b[1;%dR" % (1 if self.asked_cursor % 2 else 3))

    def pump(self, timeout):
        if self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return False
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self._feed(data)
        return True

    def shown(self):
        return self.text.replace(b"\r\0", b"\r").replace(b"\r", b"").decode("latin-1")

    def expect(self, what, timeout=10):
        deadline = time.time() + timeout
        while True:
            i = self.shown().find(what, self.pos)
            if i >= 0:
                self.pos = i + len(what)
                return True
            left = deadline - time.time()
            if left <= 0 or self.closed:
                raise AssertionError("expected %r; the caller saw:\n%s" % (what, self.shown()[-2000:]))
            self.pump(min(left, 0.2))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.sock.sendall(data)

    def blast(self, data, stall=10, limit=None):
        """Sends data while reading what comes back, as a terminal program
        would. Goes on as long as bytes keep going out: gives up only when
        none has gone for stall seconds (a loaded machine and a slow node
        only make it take longer), or after limit seconds in all when one
        is given. Returns the bytes sent."""
        sent, start = 0, time.time()
        moved = start
        while sent < len(data) and not self.closed:
            now = time.time()
            if now - moved > stall or (limit is not None and now - start > limit):
                break
            r, w, _ = select.select([self.sock], [self.sock], [], 0.2)
            if r:
                self.pump(0)
            if w:
                try:
                    n = self.sock.send(data[sent:sent + 65536])
                except BlockingIOError:
                    n = 0
                except OSError:
                    break
                if n > 0:
                    sent += n
                    moved = time.time()
        return sent

    def line(self, text):
        """Enter as a client sends it: a bare CR in binary mode (like the
        Debian telnet client), CR LF otherwise."""
        self.send(text.encode("latin-1") + (b"\r" if self.binary else b"\r\n"))

    def wait_closed(self, timeout=10):
        deadline = time.time() + timeout
        while not self.closed and time.time() < deadline:
            self.pump(0.2)
        return self.closed

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class SshCaller:
    """The OpenSSH client on a pseudo-terminal of its own size."""

    def __init__(self, port, size=(80, 24), term="vt220", env=None):
        self.master, slave = pty.openpty()
        self.resize(*size, fd=slave)
        send_env = []
        for name in env or {}:
            send_env += ["-o", "SendEnv=" + name]
        env = dict(os.environ, TERM=term, **(env or {}))
        self.proc = subprocess.Popen(
            ["ssh", "-p", str(port), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
             "-o", "LogLevel=ERROR", "-o", "PreferredAuthentications=none,password"] + send_env +
            ["-tt", "anyone@127.0.0.1"],
            stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        self.output = b""
        self.pos = 0

    def resize(self, columns, rows, fd=None):
        fcntl.ioctl(self.master if fd is None else fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if fd is None:
            os.killpg(self.proc.pid, signal.SIGWINCH)

    def pump(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += data
        return bool(data)

    def shown(self):
        return self.output.replace(b"\r", b"").decode("latin-1")

    def expect(self, what, timeout=10):
        deadline = time.time() + timeout
        while True:
            i = self.shown().find(what, self.pos)
            if i >= 0:
                self.pos = i + len(what)
                return True
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("expected %r; the ssh client saw:\n%s" % (what, self.shown()[-2000:]))
            self.pump(min(left, 0.2))

    def send(self, text):
        os.write(self.master, text.encode("latin-1"))

    def wait_closed(self, timeout=10):
        deadline = time.time() + timeout
        while self.proc.poll() is None and time.time() < deadline:
            self.pump(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            return False
        os.close(self.master)
        return True


def run(tests):
    """Runs the named test functions; each gets a fresh system."""
    skip_unless_built()
    failed = 0
    for test in tests:
        system = System()
        start = time.time()
        try:
            test(system)
            print("ok   %s (%.1f s)" % (test.__name__, time.time() - start))
        except Exception as e:  # noqa: BLE001 - report every failure and go on
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
            log = os.path.join(system.root, "admin", "door")
            if os.path.exists(log):
                print("door log:\n" + open(log).read())
        finally:
            # A failed test leaves its door running: stop it, or it keeps
            # the test's output open.
            while _doors:
                door = _doors.pop()
                if door.proc.poll() is None:
                    door.proc.send_signal(signal.SIGTERM)
                    try:
                        door.proc.wait(15)
                    except subprocess.TimeoutExpired:
                        door.proc.kill()
                        door.proc.wait()
            system.cleanup()
    return 1 if failed else 0
