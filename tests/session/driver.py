#!/usr/bin/env python3
"""Runs one session scenario: the real kobble on a pseudo-terminal against a
fresh copy of the sample system, typing what a caller types and checking what
the caller sees, the exit code and the files left behind.

A scenario is a text file of directives, one per line ("#" starts a comment):

  args: local                  command-line arguments of kobble
  program: kobble-termtest     run this test program (from --tools) instead
  env: NAME=value              extra environment variable
  static: key: value           line appended to the static file
  setup: <shell>               run in the system directory before the call
  account: name password access privilege [identity]
                               add an account (password "-" for none)
  send: text                   type text (escapes: \\r \\n \\t \\e \\s \\xNN)
  sendline: text               type text and a carriage return
  expect: text                 wait (30 s) until the output shows text (escapes
                               as for send)
  expect-re: regex             wait until the output matches regex
  reject: text                 the whole output must not contain text (escapes
                               as for send)
  line-reject: text            the same for what the program sent on the line
  raw-reject-re: regex         the output as it came, carriage returns kept,
                               must not match regex
  signal: HUP                  send the program a signal (SIGHUP, SIGTERM, ...)
  wait-exit: 5                 seconds to wait for the program to end (default 30)
  columns: 40                  width of the pseudo-terminal (default 80)
  line: pty                    a serial line: a second pseudo-terminal whose
                               device KOBBLE_LINE names; the caller's half
                               is driven with the line-* directives
  line-send: text              type text on the line (escapes as for send)
  line-sendline: text          type text and a carriage return on the line
  line-expect: text            wait until the line's output shows text
  line-expect-re: regex        the same with a regex
  line-hangup:                 wait until the program closes the line (drops DTR)
  line-close:                  the caller's side goes away (the carrier drops)
  exit: 0                      the expected exit code
  file: path ~ regex           the file (relative to the system directory) matches
  no-file: path                the file does not exist
  check: <shell>               a shell command run in the system directory after
                               the call; it must succeed ($KOBBLE_BIN names the
                               directory of the programs)

Output is matched with carriage returns removed. Expectations are matched in
order: each one searches the output after the end of the previous match.
The placeholder @ROOT@ in any directive stands for the system directory.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

SAMPLE_ROOT = "/var/lib/kobble"


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            simple = {"r": "\r", "n": "\n", "t": "\t", "e": "\x1b", "\\": "\\", "s": " "}
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == "x" and i + 3 < len(text) + 1:
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out).encode("latin-1")


class Session:
    def __init__(self, binary, root, args, env, columns=80, line=False):
        self.output = b""
        self.pos = 0
        self.line_output = b""
        self.line_pos = 0
        self.line_master = None
        self.line_closes = 0  # reads that found the program's side closed
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.master = master
        line_slave = None
        if line:
            self.line_master, line_slave = pty.openpty()
            tty.setraw(line_slave)
            env = dict(env, KOBBLE_LINE=os.ttyname(line_slave))
        self.proc = subprocess.Popen([binary] + args, stdin=slave, stdout=slave, stderr=slave,
                                     env=env, cwd=root, start_new_session=True)
        os.close(slave)
        if line_slave is not None:
            os.close(line_slave)

    def pump(self, timeout):
        fds = [self.master] + ([self.line_master] if self.line_master is not None else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        got = False
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if fd == self.master:
                self.output += data
                got = got or bool(data)
            elif data:
                self.line_output += data
                got = True
            else:
                # The program closed the line (hung up); it may open it again.
                self.line_closes += 1
                time.sleep(0.02)
        return got

    def text(self, line=False):
        return (self.line_output if line else self.output).replace(b"\r", b"").decode("latin-1")

    def send(self, data, line=False):
        os.write(self.line_master if line else self.master, data)
        time.sleep(0.05)

    def expect(self, pattern, regex=False, timeout=30.0, line=False):
        deadline = time.time() + timeout
        while True:
            text = self.text(line)
            pos = self.line_pos if line else self.pos
            m = re.compile(pattern, re.S).search(text, pos) if regex else None
            end = None
            if not regex:
                i = text.find(pattern, pos)
                if i >= 0:
                    end = i + len(pattern)
            elif m:
                end = m.end()
            if end is not None:
                if line:
                    self.line_pos = end
                else:
                    self.pos = end
                return True
            left = deadline - time.time()
            if left <= 0 or (self.proc.poll() is not None and not self.pump(0.2)):
                return False
            self.pump(min(left, 0.2))

    def wait_hangup(self, timeout=30.0):
        seen = self.line_closes
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.1)
            if self.line_closes > seen:
                return True
        return False

    def close_line(self):
        os.close(self.line_master)
        self.line_master = None

    def wait(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.1)
            if self.proc.poll() is not None:
                while self.pump(0.1):
                    pass
                return self.proc.returncode
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        return None


def prepare_system(sample, root):
    """Copy the sample and point every text file that names the sample's
    place (the static file, forum configuration, extern files) at the copy."""
    shutil.copytree(sample, root, symlinks=True, dirs_exist_ok=True)
    marker = SAMPLE_ROOT.encode()
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                data = f.read()
            if marker in data and b"\0" not in data:
                with open(path, "wb") as f:
                    f.write(data.replace(marker, root.encode()))
    # The schedule's last look is now, not when the tree was checked out:
    # otherwise a run that passes the sample's nightly time (02:30) finds
    # that line due and the node ends with the "cron" code at its start.
    stamp = os.path.join(root, "system", "stamp")
    if os.path.exists(stamp):
        os.utime(stamp, None)
    return os.path.join(root, "static")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--sample", required=True)
    ap.add_argument("--tools", default="")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("scenario")
    opts = ap.parse_args()

    with open(opts.scenario) as f:
        lines = [l.rstrip("\n") for l in f]
    steps = []
    for n, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        key, _, value = line.partition(":")
        if value.startswith(" "):
            value = value[1:]
        steps.append((n, key.strip(), value))

    # A short name: every component of a forum's path is cut to "pathwidth".
    work = tempfile.mkdtemp(prefix="ks")
    root = os.path.join(work, "sys")
    failures = []
    try:
        static = prepare_system(opts.sample, root)
        env = dict(os.environ)
        # KOBBLE_RNEWS empty: the sample's news hook keeps articles in the
        # spool even where INN is installed.
        env.update({"KOBBLE": static, "TERM": "vt100", "LANG": "C", "LC_ALL": "C", "TZ": "UTC",
                    "KOBBLE_BIN": os.path.abspath(opts.bin), "KOBBLE_RNEWS": ""})
        args, expected_exit, wait_exit, columns, line = [], None, 30.0, 80, False
        program = os.path.join(os.path.abspath(opts.bin), "kobble")
        for n, key, value in steps:
            value = value.replace("@ROOT@", root)
            if key == "args":
                args = value.split()
            elif key == "columns":
                columns = int(value)
            elif key == "line":
                line = value.strip() == "pty"
            elif key == "program":
                program = os.path.join(os.path.abspath(opts.tools), value.strip())
            elif key == "env":
                k, _, v = value.partition("=")
                env[k] = v
            elif key == "static":
                with open(static, "a") as f:
                    f.write(value + "\n")
            elif key == "setup":
                subprocess.run(["sh", "-c", value], cwd=root, check=True, env=env)
            elif key == "account":
                subprocess.run([os.path.join(os.path.abspath(opts.tools), "mkaccount"), static] + value.split(),
                               cwd=root, check=True, env=env)
        session = Session(program, root, args, env, columns, line)
        for n, key, value in steps:
            value = value.replace("@ROOT@", root)
            on_line = key.startswith("line-")
            key = key[len("line-"):] if on_line else key
            if key == "send":
                session.send(unescape(value), on_line)
            elif key == "sendline":
                session.send(unescape(value) + b"\r", on_line)
            elif key in ("expect", "expect-re"):
                regex = key == "expect-re"
                if not session.expect(value if regex else unescape(value).decode("latin-1"), regex=regex,
                                      line=on_line):
                    failures.append("line %d: expected %r" % (n, value))
                    break
            elif key == "hangup":
                if not session.wait_hangup():
                    failures.append("line %d: the program did not hang up" % n)
                    break
            elif key == "close":
                session.close_line()
            elif key == "signal":
                session.proc.send_signal(getattr(signal, "SIG" + value.strip()))
            elif key == "wait-exit":
                wait_exit = float(value)
            elif key == "exit":
                expected_exit = int(value)
        code = session.wait(wait_exit)
        text = session.text()
        if code is None:
            failures.append("the program did not end within %s s" % wait_exit)
        elif expected_exit is not None and code != expected_exit:
            failures.append("exit code %s, expected %s" % (code, expected_exit))
        for n, key, value in steps:
            value = value.replace("@ROOT@", root)
            if key == "reject" and unescape(value).decode("latin-1") in text:
                failures.append("line %d: output shows %r" % (n, value))
            elif key == "line-reject" and unescape(value).decode("latin-1") in session.text(line=True):
                failures.append("line %d: the line shows %r" % (n, value))
            elif key == "raw-reject-re":
                m = re.search(value, session.output.decode("latin-1"))
                if m:
                    failures.append("line %d: raw output matches %r: %r" % (n, value, session.output[max(0, m.start() - 40):m.end() + 10]))
            elif key == "file":
                path, _, pattern = value.partition(" ~ ")
                full = os.path.join(root, path.strip())
                try:
                    with open(full, encoding="latin-1") as f:
                        content = f.read()
                except OSError as e:
                    failures.append("line %d: %s: %s" % (n, path, e))
                    continue
                if not re.search(pattern, content, re.M):
                    failures.append("line %d: %s does not match %r; it holds:\n%s" % (n, path, pattern, content))
            elif key == "no-file":
                if os.path.exists(os.path.join(root, value.strip())):
                    failures.append("line %d: %s exists" % (n, value))
            elif key == "check":
                r = subprocess.run(["sh", "-c", value], cwd=root, env=env, capture_output=True, text=True)
                if r.returncode != 0:
                    failures.append("line %d: check failed: %s\n%s%s" % (n, value, r.stdout, r.stderr))
        if failures:
            print("Session output:\n" + text)
            if line:
                print("Line output:\n" + session.text(line=True))
            print("\n".join("FAIL " + f for f in failures))
            return 1
        print("ok")
        return 0
    finally:
        if opts.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
