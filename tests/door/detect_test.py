#!/usr/bin/env python3
"""Terminals found at connect, through the real front door.

- The Debian telnet client (and OpenSSH) in a tmux pane: tmux answers the cursor-position
  question and moves one column after a UTF-8 character, so the caller gets
  the colour entry screen in UTF-8, and a posting typed in UTF-8 is stored
  in the PC's character set.
- A scripted ANSI-BBS client that answers the question and moves two
  columns: the colour entry screen as the PC's own bytes; what it types in
  UTF-8 anyway is decoded; a new account starts on its terminal type.
- A dumb client that answers nothing: the plain entry screen, and what it
  typed while the question waited reaches the login prompt.

Exit 77 (skipped) without the door, tmux or telnet."""
import os
import shutil
import subprocess
import sys
import time

import doorlib
from doorlib import Caller, Door, System


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_file(system, path, what, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if system.exists(path) and what in system.read(path):
            return True
        time.sleep(0.1)
    return False


def exported(system, name):
    subprocess.run([os.path.join(doorlib.BIN, "pwkeep"), "export", "accounts"], cwd=system.root, env=system.env,
                   check=True, stdout=subprocess.DEVNULL)
    for line in system.read("accounts").split("\n"):
        if line.startswith('"%s"' % name):
            return line
    return ""


class Tmux:
    """A tmux server of its own with one 80x24 pane running command."""
    made = 0

    def __init__(self, command):
        Tmux.made += 1
        self.socket = "kobble-detect-%d-%d" % (os.getpid(), Tmux.made)
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", command)

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, check=True,
                              env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")).stdout.decode("utf-8", "replace")

    def screen(self, colours=False):
        return self.run("capture-pane", "-p", "-J", "-S", "-200", *(["-e"] if colours else []))

    def expect(self, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if what in self.screen():
                return
            time.sleep(0.1)
        raise AssertionError("expected %r; tmux shows:\n%s" % (what, self.screen()))

    def type(self, text):
        self.run("send-keys", "-l", "--", text)
        self.run("send-keys", "Enter")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def telnet_in_tmux(system, door):
    tmux = Tmux("telnet -8 -E 127.0.0.1 %d" % door.telnet_port)
    try:
        tmux.expect("Login or NEW: ")
        entry = tmux.screen(colours=True)
        check("\u2554\u2550\u2550" in entry, "the colour entry screen in UTF-8:\n" + entry)
        check("\x1b[1m" in entry or "\x1b[34m" in entry or "\x1b[1;34m" in entry, "in colour:\n" + entry)
        check("[6n" not in entry, "the question left no trace:\n" + entry)
        tmux.type("ann")
        tmux.expect("-> ")
        tmux.type("post")
        tmux.expect("Subject: ")
        tmux.type("Caf\u00e9 cr\u00e8me")
        tmux.expect("1> ")
        tmux.type("na\u00efve \u2500\u2500")
        tmux.expect("2> ")
        tmux.type("/s")
        tmux.expect("Message posted.")
        check("Caf\u00e9 cr\u00e8me" in tmux.screen(), "echoed in UTF-8:\n" + tmux.screen())
        tmux.type("bye")
        check(wait_file(system, "admin/callers", "ann "), "ann's call ended")
    finally:
        tmux.close()
    article = open(os.path.join(system.root, "forums/general/5"), "rb").read()
    check(b"Subject: Caf\x82 cr\x8ame\n" in article, "the subject in code page 437: %r" % article)
    check(b"\n\nna\x8bve \xc4\xc4\n" in article, "the text in code page 437: %r" % article)


def ssh_in_tmux(system, door):
    """OpenSSH in a pane: the same question reaches the client's terminal
    through the SSH channel."""
    tmux = Tmux("ssh -p %d -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "
                "-o PreferredAuthentications=none,password caller@127.0.0.1" % door.ssh_port)
    try:
        tmux.expect("Login or NEW: ")
        entry = tmux.screen()
        check("\u2554\u2550\u2550" in entry and "[6n" not in entry, "the colour entry screen in UTF-8:\n" + entry)
        tmux.type("bye")
    finally:
        tmux.close()


def bbs_terminal(system, door):
    c = Caller(door.telnet_port, term="syncterm")  # answers as an ANSI-BBS terminal
    c.expect("Login or NEW: ")
    check(c.asked_cursor == 2, "asked twice, not %d times" % c.asked_cursor)
    check(b"\x1b[1;34m\xc9\xcd\xcd" in c.text, "the colour entry screen in the PC's bytes: %r" % c.text[:300])
    for answer, prompt in (("new", "Full name: "), ("Zo\u00eb Caf\u00e9", "Login name: "), ("zoe", "Password: "),
                           ("zoepass1", "First name: "), ("Zo\u00eb", "Phone: "), ("+44 1", "Heard from: "),
                           ("", "Is all of that right (y/n)? "), ("y", "-> ")):
        c.send(answer.encode("utf-8") + b"\r")
        c.expect(prompt)
    check("Zo\x89 Caf\x82" in c.shown(), "echoed as the PC's bytes: %r" % c.shown()[-400:])
    c.line("bye")
    c.wait_closed()
    check(wait_file(system, "admin/requests", "zoe (Zo\x89 Caf\x82)"), "stored in code page 437: %r"
          % system.read("admin/requests"))
    check('"ansi-bbs"' in exported(system, "zoe"), "the new account's terminal: " + exported(system, "zoe"))


def guest_welcome(system, door):
    # The shared guest never chose a terminal: the one found at connect
    # holds after login too, and the colour welcome comes.
    c = Caller(door.telnet_port, term="syncterm")
    c.expect("Login or NEW: ")
    c.line("guest")
    c.expect("-> ", 15)
    check(b"\x1b[1;33m\xdb\xb2" in c.text, "the colour welcome in the PC's bytes: %r" % c.text[-600:])
    c.line("bye")
    c.wait_closed()


def dumb_terminal(system, door):
    c = Caller(door.telnet_port, term="dumb", cursor=False)
    c.pump(2)
    c.line("guest")  # typed at once, while the question waits for its answer
    c.expect("Login or NEW: ")
    c.expect("-> ", 15)
    check("New here?" in c.shown(), "the plain entry screen:\n" + c.shown())
    check(b"\xc9\xcd" not in c.text and b"\x1b[1;34m" not in c.text, "no art for a dumb terminal")
    c.line("bye")
    c.wait_closed()
    check(wait_file(system, "admin/callers", "guest "), "guest's call ended")


def main():
    if not os.access(os.path.join(doorlib.BIN, "kobble-door"), os.X_OK):
        print("kobble-door was not built: skipped")
        return 77
    if not doorlib.line_driver_present():
        print("kobble has no line driver: skipped")
        return 77
    system = System()
    system.account("ann", "flag=Post_on_local_forums:on", "Ann", "Example")
    ssh = shutil.which("ssh") is not None
    door = Door(system, doorlib.handover_modes()[0], ssh=ssh)
    failed = 0
    try:
        for test in (bbs_terminal, guest_welcome, dumb_terminal, telnet_in_tmux, ssh_in_tmux):
            client = {telnet_in_tmux: "telnet", ssh_in_tmux: "ssh"}.get(test)
            if client and not (shutil.which("tmux") and shutil.which(client) and (client != "ssh" or door.ssh_port)):
                print("tmux or %s missing: %s skipped" % (client, test.__name__))
                continue
            try:
                test(system, door)
                print("ok   %s" % test.__name__)
            except AssertionError as e:
                failed += 1
                print("FAIL %s: %s" % (test.__name__, e))
    finally:
        door.stop()
        system.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
