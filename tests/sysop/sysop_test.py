"""The sysop at every node, through the real front door: who is on, the
messages between callers, paging, the sysop's console in tmux, and the
nodes' state when a node is killed.

Run as: sysop_test.py <test name>...; the .test.sh scripts name them."""
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "door"))
import doorlib  # noqa: E402
from doorlib import Caller, Door, SshCaller, System  # noqa: E402


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def wait_until(cond, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return True
        time.sleep(0.05)
    return False


def login(door, name, ssh=False):
    c = SshCaller(door.ssh_port) if ssh else Caller(door.telnet_port)
    c.expect("Login or NEW: ", 30)
    c.send(name + "\r")
    c.expect("-> ", 15)
    return c


def node_files(system):
    d = os.path.join(system.root, "admin", "nodes")
    return sorted(f for f in os.listdir(d) if re.fullmatch(r"node\d+", f)) if os.path.isdir(d) else []


def who(system):
    """The who program as the sysop runs it."""
    return subprocess.run([os.path.join(doorlib.BIN, "kobble-who")], capture_output=True, text=True,
                          env=system.env).stdout


def test_who_and_messages(system):
    """Two callers, one on telnet and one on SSH, nodes in tmux: each sees
    the other in who; one sends a message, the other sees it only at the
    next prompt, not while typing a line, and no escape byte of it; a flood
    is cut off; a message to a caller who left is refused."""
    for name in ("ann", "bob"):
        system.account(name, "Ann" if name == "ann" else "Bob")
    door = Door(system, doorlib.handover_modes()[0], nodes="1-2", ssh=True, console="tmux")
    ann = login(door, "ann")
    bob = login(door, "bob", ssh=True)
    for c, other in ((ann, "bob"), (bob, "ann")):
        mark = len(c.shown())
        c.send("who\r")
        c.expect("on-line.", 10)
        c.expect("-> ")
        listing = c.shown()[mark:]
        check(re.search(r"\n\s+\d+  ann ", listing) and re.search(r"\n\s+\d+  bob ", listing),
              "who does not list both callers:\n" + listing)
    # Bob starts typing a line; ann's message must not land in the middle.
    bob.send("dat")
    bob.expect("dat")
    ann.send("msg bob hello\x1b[2Jthere\r")
    ann.expect("Message sent to bob.")
    ann.expect("-> ")
    time.sleep(0.5)
    check("Message from" not in bob.shown(), "the message arrived in the middle of a typed line")
    bob.send("e\r")
    bob.expect("[Message from ann at ", 10)
    bob.expect("-> ")
    # The line editor keeps escape sequences out of a typed line; bytes that
    # reach the program otherwise are shown as ^X (the unit tests).
    got = re.search(r"\[Message from ann at \d\d:\d\d\] ([^\r\n]*)", bob.shown()).group(1)
    check(got.startswith("hello") and "\x1b" not in got, "an escape byte reached the other caller: %r" % got)
    # Asked for, the text may hold any byte: control bytes arrive as ^X.
    ann.send("msg\r")
    ann.expect("To whom? ")
    ann.send("bob\r")
    ann.expect("Message? ")
    ann.send("x\x07y\r")
    ann.expect("Message sent to bob.")
    ann.expect("-> ")
    bob.send("\r")
    bob.expect("[Message from ann at ", 10)
    bob.expect("] x^Gy", 10)
    # A flood: the sender is stopped after a few in a minute.
    mark = len(ann.shown())
    for i in range(8):
        ann.send("msg bob flood %d\r" % i)
        ann.expect("-> ")
    flood = ann.shown()[mark:]
    check("Too many messages." in flood, "no flood limit:\n" + flood)
    check(flood.count("Message sent to bob.") <= 5, "more than five messages within a minute")
    # Bob leaves; a message to him now is refused in words.
    bob.send("bye\r")
    check(bob.wait_closed(10), "bob's call did not end")
    check(wait_until(lambda: len(node_files(system)) == 1), "bob's node stayed listed: %s" % node_files(system))
    mark = len(ann.shown())
    ann.send("msg bob hi\r")
    ann.expect("-> ")
    check("bob is not on-line now. Message not sent." in ann.shown()[mark:], ann.shown()[mark:])
    ann.send("bye\r")
    ann.wait_closed(10)
    check(wait_until(lambda: not node_files(system)), "a node file stayed after every call ended")
    callers = system.read("admin/callers")
    check(" ann " in callers and " bob " in callers, "the calls are not in the callers log:\n" + callers)
    door.stop()


def test_killed_node(system):
    """A node killed with -9 is not listed: who and the view clear it."""
    system.account("ann", "Ann")
    door = Door(system, doorlib.handover_modes()[0], nodes="1")
    ann = login(door, "ann")
    check(re.search(r"\n\s+1  ann +prompt, forum general ", who(system)), "who does not list ann:\n" + who(system))
    # A caller the sysop keeps unlisted shows without name and place.
    with open(os.path.join(system.root, "system", "unlisted"), "w") as f:
        f.write("ANN\n")
    check("(unlisted)" in who(system) and "ann" not in who(system), "an unlisted caller is shown:\n" + who(system))
    pid = int(re.search(r"pid: (\d+)", system.read("admin/nodes/node1")).group(1))
    os.kill(pid, signal.SIGKILL)
    check(wait_until(lambda: "Nobody is on." in who(system)), "a killed node stays listed:\n" + who(system))
    check(not node_files(system), "the killed node's file was not cleared")
    ann.close()
    door.stop()


def tmux(door, *words):
    sock = os.path.join(door.state, "consoles", "tmux")
    return subprocess.run(["tmux", "-S", sock] + list(words), capture_output=True, text=True).stdout


def test_page_and_console(system):
    """A caller pages; the sysop's view shows the alert; the sysop, at the
    node's console in tmux, chats, gives time and hangs up; the callers log
    has the call; the view drops the node."""
    if subprocess.run(["which", "tmux"], capture_output=True).returncode != 0:
        print("tmux is not installed: skipped")
        return
    system.account("ann", "Ann")
    door = Door(system, doorlib.handover_modes()[0], nodes="1", console="tmux")
    view = subprocess.Popen([os.path.join(doorlib.BIN, "sysview")], stdout=subprocess.PIPE, env=system.env)
    os.set_blocking(view.stdout.fileno(), False)
    seen = [b""]

    def view_shows(text):
        def look():
            chunk = view.stdout.read()
            if chunk:
                seen[0] += chunk
            return text.encode() in seen[0]
        return wait_until(look)
    try:
        ann = login(door, "ann")
        check(view_shows("ann"), "the view does not show ann:\n" + seen[0].decode())
        pane = re.search(r"console: \S+ (%\d+)", system.read("admin/nodes/node1")).group(1)
        check("Login" in tmux(door, "capture-pane", "-p", "-t", pane) or tmux(door, "capture-pane", "-p", "-t", pane),
              "the node's console is empty")
        # ann's terminal takes the PC's bytes (TERM=ansi); the console in
        # tmux shows the same art in its own glyphs, not those bytes.
        check("╔══" in tmux(door, "capture-pane", "-p", "-t", pane), "the console does not show the art's glyphs")
        check(b"\xc9\xcd\xcd" in ann.text, "the caller's line no longer gets the PC's bytes")
        # Only the owner (and root) attaches: another user cannot even list.
        other = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "tmux", "-S",
                                os.path.join(door.state, "consoles", "tmux"), "list-sessions"],
                               capture_output=True, text=True)
        check(other.returncode != 0 and "node1" not in other.stdout, "another user reached the consoles")
        ann.send("chat\r")
        ann.expect("-> ")
        check(view_shows("*** PAGE: node 1, ann wants to chat ***"), "no page alert:\n" + seen[0].decode()[-800:])
        tmux(door, "send-keys", "-t", pane, "M-c")
        ann.expect("[chat mode entered - ALT-C to exit]")
        tmux(door, "send-keys", "-t", pane, "-l", "hello from the sysop")
        ann.expect("hello from the sysop")
        ann.send("hi sysop")
        check(wait_until(lambda: "hi sysop" in tmux(door, "capture-pane", "-p", "-t", pane)),
              "the caller's chat did not reach the console")
        tmux(door, "send-keys", "-t", pane, "M-c")
        ann.expect("[chat mode exited]")
        tmux(door, "send-keys", "-t", pane, "End")
        # The sysop keys answer on the local screen only.
        check(wait_until(lambda: "TIME EXTENDED, you have " in tmux(door, "capture-pane", "-p", "-t", pane)),
              "End gave no time")
        tmux(door, "send-keys", "-t", pane, "M-h")
        check(wait_until(lambda: "Hang-up?" in tmux(door, "capture-pane", "-p", "-t", pane)), "no hang-up question")
        tmux(door, "send-keys", "-t", pane, "y")
        check(ann.wait_closed(10), "the sysop's hang-up did not end the call")
        # The sysop's hang-up ends the program without logging off (no
        # callers line); the door logs the call's end.
        check(door.wait_log(r"end telnet .* node 1 .*: the BBS hung up"), "the hang-up is not logged:\n" + door.log())
        check(wait_until(lambda: not node_files(system)), "the node stayed listed")
    finally:
        view.terminate()
        view.wait()
        door.stop()


def test_view_attach(system):
    """The sysop in the view attaches to a node, sees its screen, detaches
    back to the view with the call going on, then hangs the node up from
    the view."""
    if subprocess.run(["which", "tmux"], capture_output=True).returncode != 0:
        print("tmux is not installed: skipped")
        return
    system.account("ann", "Ann")
    door = Door(system, doorlib.handover_modes()[0], nodes="1", console="tmux")
    sysop = ["tmux", "-S", os.path.join(system.work, "sysop.sock"), "-f", "/dev/null"]

    def screen():
        return subprocess.run(sysop + ["capture-pane", "-p", "-t", "view"], capture_output=True, text=True).stdout

    def keys(*k):
        subprocess.run(sysop + ["send-keys", "-t", "view"] + list(k), check=True)
    try:
        ann = login(door, "ann")
        subprocess.run(sysop + ["new-session", "-d", "-s", "view", "-x", "100", "-y", "40", "-e",
                                "KOBBLE=" + system.static, "--", os.path.join(doorlib.BIN, "sysview")], check=True)
        check(wait_until(lambda: re.search(r"\n\s+1  127\.0\.0\.1 .* ann ", screen())), "the view:\n" + screen())
        keys("a")
        check(wait_until(lambda: "Node?" in screen()), "no node question:\n" + screen())
        keys("1", "Enter")
        check(wait_until(lambda: "[node1]" in screen() and "Kobble nodes" not in screen()),
              "not attached to the node:\n" + screen())
        keys("C-b", "d")
        check(wait_until(lambda: "Kobble nodes" in screen()), "not back in the view:\n" + screen())
        ann.send("time\r")
        ann.expect("left", 10)
        keys("h")
        check(wait_until(lambda: "Node?" in screen()), "no node question:\n" + screen())
        keys("1", "Enter")
        check(wait_until(lambda: "Hang up node 1?" in screen()), "no hang-up question:\n" + screen())
        keys("y")
        check(ann.wait_closed(10), "the hang-up from the view did not end the call")
        check(wait_until(lambda: "(no node is running)" in screen()), "the view still lists the node:\n" + screen())
    finally:
        subprocess.run(sysop + ["kill-server"], capture_output=True)
        door.stop()


def main(names):
    doorlib.skip_unless_built()
    failed = 0
    for name in names:
        system = System()
        try:
            globals()["test_" + name](system)
            print("ok", name)
        except Exception as e:  # noqa: BLE001
            failed += 1
            print("FAIL", name, e)
            for d in doorlib._doors:
                print(d.log())
        finally:
            for d in doorlib._doors:
                if d.proc.poll() is None:
                    d.proc.kill()
            doorlib._doors.clear()
            system.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
