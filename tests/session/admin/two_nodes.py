#!/usr/bin/env python3
"""Two sysops validate on two nodes while a third node signs a caller up.

Both sysops are asked about the same account; the one who answers first
validates it, the other is told it was dealt with and changes nothing.
One node deletes an account the other then tries to validate. The queue
ends holding exactly the names nobody dealt with, the new signup among
them, and no "validate.new" is left behind.
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import driver  # noqa: E402

BIN = os.environ["KOBBLE_BIN"]
BUILD = os.environ["KOBBLE_BUILD"]
SOURCE = os.environ["KOBBLE_SOURCE"]


class Node:
    def __init__(self, name, env):
        self.name = name
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(os.path.join(BIN, "kobble"), ["kobble", "local"], env)
        self.out, self.pos = b"", 0

    def expect(self, text, timeout=20):
        pattern = re.escape(text.encode())
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = re.search(pattern, self.out[self.pos:])
            if m:
                self.pos += m.end()
                return
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    self.out += os.read(self.fd, 65536)
                except OSError:
                    break
        sys.exit(f"FAIL node {self.name}: expected {text!r}; last output {self.out[-400:]!r}")

    def line(self, text):
        os.write(self.fd, text.encode() + b"\r")

    def log_in(self, name, password):
        self.expect("Login or NEW: ")
        self.line(name)
        self.expect("Password: ")
        self.line(password)
        self.expect("-> ")

    def fields(self, access):
        for label, answer in (("Full Identity", ""), ("First/Real name", ""), ("Phone number", ""),
                              ("Access level", access), ("Fake level string", ""), ("Comment text", "")):
            self.expect(label)
            self.line(answer)

    def finish(self):
        self.line("bye")
        deadline = time.time() + 20
        while time.time() < deadline:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return
            try:
                os.read(self.fd, 65536)
            except OSError:
                pass
            time.sleep(0.1)
        sys.exit(f"FAIL node {self.name} did not end")


def main():
    root = tempfile.mkdtemp(prefix="kobble-two-nodes-")
    try:
        static = driver.prepare_system(os.path.join(SOURCE, "sample"), root)
        env = dict(os.environ, KOBBLE=static, TERM="vt100", LANG="C", LC_ALL="C", TZ="UTC")
        for account in (["boss", "secret", "9", "9", "Big", "Boss"], ["anna", "-", "0", "0", "Anna"],
                        ["bert", "-", "0", "0", "Bert"], ["carl", "-", "0", "0", "Carl"]):
            subprocess.run([os.path.join(BUILD, "tests", "mkaccount"), static] + account, env=env, check=True)
        with open(os.path.join(root, "system", "validate"), "w") as f:
            f.write("anna\nbert\ncarl\n")

        a, b, c = Node("A", env), Node("B", env), Node("C", env)
        a.log_in("boss", "secret")
        b.log_in("boss", "secret")
        b.line("validate")
        b.expect("Validate anna")
        a.line("validate")
        a.expect("Validate anna")
        a.line("y")
        a.fields("3")
        a.expect("Validate bert")
        c.expect("Login or NEW: ")
        c.line("new")
        c.expect("Full name: ")
        c.line("New Body")
        c.expect("Login name: ")
        c.line("newbie")
        b.line("y")
        b.fields("5")
        b.expect("anna was dealt with on another node meanwhile")
        b.expect("Validate bert")
        b.line("k")
        b.expect("for good (y/n)? ")
        b.line("y")
        b.expect("Validate carl")
        b.line("n")
        b.expect("Validated 0 user(s), 1 killed")
        for prompt, answer in (("Password: ", "NewBody12"), ("First name: ", "Newb"), ("Phone: ", "5551234"),
                               ("Heard from: ", "x"), ("(y/n)? ", "y")):
            c.expect(prompt)
            c.line(answer)
        c.expect("-> ")
        a.line("y")
        a.fields("4")
        a.expect("bert was dealt with on another node meanwhile")
        a.expect("Validate carl")
        a.line("q")
        a.expect("Validated 1 user(s), 0 killed")
        for node in (a, b, c):
            node.finish()

        with open(os.path.join(root, "system", "validate")) as f:
            queue = f.read()
        if queue != "carl\nnewbie\n":
            sys.exit(f"FAIL queue {queue!r}")
        if os.path.exists(os.path.join(root, "system", "validate.new")):
            sys.exit("FAIL validate.new left behind")
        export = os.path.join(root, "accounts")
        subprocess.run([os.path.join(BIN, "pwkeep"), "export", export], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(export) as f:
            access = {line.split('","')[0].strip('"'): line.split('","')[15] for line in f}
        want = {"anna": "3", "carl": "0", "newbie": "0"}
        got = {name: access.get(name) for name in ("anna", "bert", "carl", "newbie")}
        if got != dict(want, bert=None):
            sys.exit(f"FAIL accounts {got}")
        print("ok")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
