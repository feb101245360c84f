#!/usr/bin/env python3
"""The front door against real kobble and against probe.sh (a stand-in that
reports what the node's side sees). Run one group: door_test.py GROUP."""
import os
import random
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import zlib

import doorlib
from doorlib import BINARY, COMPRESS2, DO, IAC, NAWS, NEW_ENVIRON, SB, SE, TTYPE, WILL, WONT, Caller, Door, SshCaller

PROBE = os.path.join(doorlib.HERE, "probe.sh")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def pids_alive(pids):
    alive = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(") ")[1][0] != "Z":
                    alive.append(pid)
        except (OSError, IndexError):
            pass
    return alive


def wait_until(condition, timeout=10):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


def stop_clean(door):
    kids = door.children()
    code = door.stop()
    check(code == 0, "the door ended with %s" % code)
    deadline = time.time() + 5
    while pids_alive(kids) and time.time() < deadline:
        time.sleep(0.05)
    check(not pids_alive(kids), "processes left behind: %s" % pids_alive(kids))


def probe_door(system, mode, **keys):
    keys.setdefault("program", PROBE)
    return Door(system, mode, **keys)


# --- the hand-over, seen from the node's side --------------------------------------------------------------

def test_probe_handover(system):
    """For every hand-over: kobble gets "online <speed>", the node's device,
    TERM from TTYPE and the window from NAWS; Enter in NVT mode is one CR
    whether sent as CR LF or CR NUL; 0xFF passes both ways; a window change
    reaches the terminal; "bye" from the node closes the connection."""
    for mode in ("line", "fossil", "console"):
        door = probe_door(system, mode, nodes="7-8", speed=19200)
        c = Caller(door.telnet_port, term="VT100", size=(100, 40), binary=False)
        c.expect("args: online 19200\n")
        c.expect("size: 40 100\n")
        c.expect("term: vt100\n")
        c.expect("device: 7\n")
        c.expect("ready\n")
        c.send(b"one\r\x00two\r\nthree\r\n")
        c.expect("got: one\ngot: two\ngot: three\n")
        c.send(b"x\xff\xffy\r\n")
        c.expect("got: x\xffy\n")
        c.send(bytes([IAC, SB, NAWS, 0, 132, 0, 50, IAC, SE]) + b"size\r\n")
        c.expect("size: 50 132\n")
        c.line("bye")
        c.expect("goodbye\n")
        check(c.wait_closed(5), mode + ": the connection stayed open after the node ended")
        check(door.wait_log(r"end telnet 127\.0\.0\.1 node 7 .*the BBS hung up"), mode + ": no end in the log")
        stop_clean(door)
        check(os.path.exists(os.path.join(door.state, "node7.static")), "no static file for node 7")


def test_probe_negotiation(system):
    """The options the door offers; a client that refuses all of them still
    gets its call (default TERM, 80x24) without waiting the whole time."""
    door = probe_door(system, "console", negotiate=5000)
    c = Caller(door.telnet_port)
    c.expect("ready\n")
    for opt in [(WILL, 1), (WILL, 3), (DO, 3), (WILL, BINARY), (DO, BINARY), (DO, NAWS), (DO, TTYPE),
                (DO, NEW_ENVIRON)]:
        check(opt in c.options, "the door did not send %s" % (opt,))
    start = time.time()
    refuser = Caller(door.telnet_port, answer=False)
    refuser.send(bytes([IAC, WONT, NAWS, IAC, WONT, TTYPE, IAC, WONT, BINARY, IAC, WONT, NEW_ENVIRON]))
    refuser.expect("size: 24 80\nterm: ansi\n")
    check(time.time() - start < 3, "the door waited for answers that had come")
    stop_clean(door)


def test_probe_window_sizes(system):
    """NAWS of 0x0 leaves 80x24; 9999x9999 is kept to 999; a NAWS cut into
    single bytes across reads still counts."""
    door = probe_door(system, "console")
    c = Caller(door.telnet_port, size=(0, 0))
    c.expect("size: 24 80\n")
    c.send(bytes([IAC, SB, NAWS, 0x27, 0x0F, 0x27, 0x0F, IAC, SE]) + b"size\r\n")
    c.expect("size: 999 999\n")
    for b in bytes([IAC, SB, NAWS, 0, 90, 0, 30, IAC, SE]):
        c.send(bytes([b]))
        time.sleep(0.01)
    c.line("size")
    c.expect("size: 30 90\n")
    c.line("bye")
    c.wait_closed(5)
    stop_clean(door)


def test_probe_hangups(system):
    """The node closing its line hangs up the connection while the node is
    still running; the caller going hangs up the node."""
    for mode in ("line", "console"):
        door = probe_door(system, mode, lost_wait=1)
        c = Caller(door.telnet_port)
        c.expect("ready\n")
        start = time.time()
        c.line("hangup")
        check(c.wait_closed(5), mode + ": the connection stayed open after the node closed its line")
        check(time.time() - start < 3, mode + ": the hang-up took %.1f s" % (time.time() - start))
        c2 = Caller(door.telnet_port)
        c2.expect("ready\n")
        kids = door.children()
        c2.close()
        check(door.wait_log(r"after .*: the caller hung up", 5), mode + ": the caller's hang-up was not seen")
        check(wait_until(lambda: not pids_alive(kids), 5), mode + ": the node outlived its caller")
        stop_clean(door)


# --- real kobble --------------------------------------------------------------------------------------------

def test_sixteen_callers(system):
    """16 callers at once each post one article: 16 articles numbered
    without gaps, 16 callers log lines, no node used twice at a time; a
    17th caller gets the busy text."""
    for n in range(1, 17):
        system.account("user%02d" % n, "flag=Post_on_local_forums:on", "User", str(n))
    mode = doorlib.handover_modes()[0]
    door = Door(system, mode, nodes="1-16")
    callers = [None] * 16
    errors = []
    logged_in = threading.Barrier(17)

    def call(n):
        try:
            c = Caller(door.telnet_port)
            callers[n] = c
            c.expect("Login or NEW: ", 20)
            c.send("user%02d\r" % (n + 1))
            c.expect("-> ", 20)
            logged_in.wait(30)
            logged_in.wait(30)
            c.send("post\r")
            c.expect("Subject: ", 20)
            c.send("Hello from caller %d\r" % (n + 1))
            c.expect("  1> ", 20)
            c.send("Line of caller %d.\r" % (n + 1))
            c.expect("  2> ", 20)
            c.send("/s\r")
            c.expect("Message posted.", 20)
            c.expect("-> ", 20)
            c.send("bye\r")
            check(c.wait_closed(20), "caller %d was not hung up" % (n + 1))
        except Exception as e:  # noqa: BLE001
            errors.append("caller %d: %s" % (n + 1, e))
            logged_in.abort()

    threads = [threading.Thread(target=call, args=(n,)) for n in range(16)]
    for t in threads:
        t.start()
    try:
        logged_in.wait(30)
        busy = Caller(door.telnet_port)
        busy.expect("All lines of Kobble Junction are busy")
        check(busy.wait_closed(5), "the busy caller was not closed")
        logged_in.wait(30)
    except threading.BrokenBarrierError:
        pass
    for t in threads:
        t.join(60)
    check(not errors, "\n".join(errors))
    forum = os.path.join(system.root, "forums", "general")
    numbers = sorted(int(f) for f in os.listdir(forum) if f.isdigit())
    check(numbers == [1, 2, 4] + list(range(5, 21)), "articles %s" % numbers)
    subjects = sorted(system.read("forums/general/%d" % n).split("\n")[0] for n in range(5, 21))
    check(subjects == sorted("Subject: Hello from caller %d" % n for n in range(1, 17)), "subjects %s" % subjects)
    callers_log = [l for l in system.read("admin/callers").split("\n") if " BYE" in l]
    check(len(callers_log) == 16, "callers log:\n" + system.read("admin/callers"))
    check(door.wait_log(r"busy telnet 127\.0\.0\.1"), "no busy line in the log")
    active = set()
    for line in door.log().split("\n"):
        words = line.split()
        if len(words) > 5 and words[2] in ("connect", "end"):
            node = int(words[words.index("node") + 1])
            if words[2] == "connect":
                check(node not in active, "node %d given out twice:\n%s" % (node, door.log()))
                active.add(node)
            else:
                active.discard(node)
    stop_clean(door)


def test_dropped_mid_post(system):
    """A caller who drops the connection while writing an article: the node
    is hung up within 2 s, no article is left, the node is free again."""
    system.account("ann", "flag=Post_on_local_forums:on", "Ann")
    mode = doorlib.handover_modes()[0]
    door = Door(system, mode, nodes="3")
    c = Caller(door.telnet_port)
    c.expect("Login or NEW: ")
    c.send("ann\r")
    c.expect("-> ")
    c.send("post\r")
    c.expect("Subject: ")
    c.send("Never finished\r")
    c.expect("  1> ")
    c.send("half a line\r")
    c.expect("  2> ")
    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
    c.close()
    start = time.time()
    # kobble gets 2 s to see the carrier drop before the door sends SIGHUP;
    # the rest is slack for a loaded machine.
    check(door.wait_log(r"end telnet .* node 3 .*: the caller hung up", 5), "the hang-up was not logged")
    check(time.time() - start <= 3.0, "the node was hung up after %.1f s" % (time.time() - start))
    if doorlib.line_driver_present():
        check(" LOST" in system.read("admin/callers"), "no LOST call in the callers log")
    check(not system.exists("forums/general/5"), "a half-written article was left")
    again = Caller(door.telnet_port)
    again.expect("Login or NEW: ")
    again.send("guest\r")
    again.expect("-> ")
    again.send("bye\r")
    check(again.wait_closed(10), "the second call did not end")
    stop_clean(door)


def test_guest_reads_over_telnet(system):
    """The Debian telnet client, driven by expect, logs in as guest, reads a
    forum and says bye; the callers log shows the call on its node."""
    mode = doorlib.handover_modes()[0]
    door = Door(system, mode, nodes="5")
    guest_call(door, "telnet", door.telnet_port)
    check(door.wait_log(r"end telnet 127\.0\.0\.1 node 5 .*the BBS hung up"), "no end of the call in the log")
    check(re.search(r"guest +Guest of the Junction.* BYE$", system.read("admin/callers"), re.M),
          "callers log:\n" + system.read("admin/callers"))
    stop_clean(door)


def guest_call(door, client, port):
    script = os.path.join(doorlib.HERE, "guest_call.exp")
    r = subprocess.run(["expect", script, client, str(port)], capture_output=True, text=True, timeout=300)
    check(r.returncode == 0, "%s: expect failed (%d):\n%s%s" % (client, r.returncode, r.stdout[-3000:],
                                                               r.stderr[-1000:]))


def test_ssh_and_telnet(system):
    """The OpenSSH client and the telnet client each read a forum as guest,
    on nodes of their own; the host key is made on the first start and kept;
    a window change reaches the node; every node busy gives the busy text;
    a client that drops the connection hangs up its node."""
    mode = doorlib.handover_modes()[0]
    door = Door(system, mode, nodes="1-2", ssh=True)
    key = os.path.join(door.state, "ssh_host_ed25519_key")
    check(os.path.exists(key) and os.stat(key).st_mode & 0o077 == 0, "no private host key")
    with open(key) as f:
        first_key = f.read()
    guest_call(door, "ssh", door.ssh_port)
    check(door.wait_log(r"end ssh 127\.0\.0\.1 node 1 .*the BBS hung up", 60), "no ssh call in the log")
    guest_call(door, "telnet", door.telnet_port)
    check(door.wait_log(r"end telnet 127\.0\.0\.1 node 1 .*the BBS hung up", 60), "no telnet call in the log")
    calls = re.findall(r"guest +Guest of the Junction.* BYE$", system.read("admin/callers"), re.M)
    check(len(calls) == 2, "callers log:\n" + system.read("admin/callers"))
    stop_clean(door)
    door = probe_door(system, "console", nodes="4", ssh=True)
    with open(key) as f:
        check(f.read() == first_key, "the host key changed at the second start")
    c = SshCaller(door.ssh_port, size=(100, 30))
    c.expect("size: 30 100\n", 60)
    c.expect("term: vt220\n", 60)
    c.expect("ready\n", 60)
    c.resize(120, 40)
    c.send("size\r")
    c.expect("size: 40 120\n", 60)
    busy = SshCaller(door.ssh_port)
    busy.expect("All lines of Kobble Junction are busy", 60)
    check(busy.wait_closed(60), "the busy ssh client did not end")
    c.send("bye\r")
    c.expect("goodbye", 60)
    check(c.wait_closed(60), "the ssh client did not end after the node did")
    dropped = SshCaller(door.ssh_port)
    dropped.expect("ready\n", 60)
    dropped.proc.kill()
    check(door.wait_log(r"end ssh 127\.0\.0\.1 node 4 .*: the caller hung up", 60), "the dropped ssh call was not seen")
    dropped.wait_closed(1)
    stop_clean(door)


# --- hostile callers ----------------------------------------------------------------------------------------

def test_hostile_input(system):
    """Option floods, 1 MB of random bytes and a caller who never reads: no
    crash, every node comes back, other callers are served meanwhile."""
    rnd = random.Random(16)
    door = probe_door(system, "console", nodes="1-2", stall=2)
    # An option flood, including sub-negotiations cut short, then a normal line.
    c = Caller(door.telnet_port)
    c.expect("ready\n")
    c.line("login")  # a logged-in caller may send as fast as a transfer
    c.expect("logged in\n")
    flood = bytearray()
    for _ in range(20000):
        flood += bytes([IAC, rnd.choice([DO, WILL, WONT, 254]), rnd.randrange(256)])
    flood += bytes([IAC, SB, TTYPE, 0]) + b"x" * 10000 + bytes([IAC, SE])
    flood += bytes([IAC, SB, NAWS, 1, IAC, SE])
    c.send(bytes(flood))
    c.send(b"still here\r\n")
    c.expect("got: still here\n", 20)
    c.close()
    check(door.wait_log(r"node 1 after .*: the caller hung up"), "the flooded call did not end")
    # 1 MB of random bytes, then a mark, then gone. The node takes every
    # byte raw (a line reader would end at the first ^D) until the mark, so
    # the call can end only by the caller, and the mark shows that the door
    # passed the megabyte on, however slowly a loaded machine lets it. (The
    # IAC SE ends a subnegotiation the random bytes may have left open.)
    c = Caller(door.telnet_port)
    c.expect("ready\n")
    c.line("login")
    c.expect("logged in\n")
    c.line("sink")
    c.expect("sinking\n")
    noise = rnd.randbytes(1 << 20)
    mark = b"end-of-the-megabyte"
    check(mark not in noise, "the mark is in the noise")
    sent = c.blast(noise + bytes([IAC, SE]) + b"\n" + mark + b"\n")
    check(sent == len(noise) + len(mark) + 4, "only %d bytes of the megabyte went through" % sent)
    c.expect("took it all\n", 30)
    c.close()
    check(wait_until(lambda: len(re.findall(r"node 1 after .*: the caller hung up", door.log())) >= 2),
          "the random call did not end as the caller went")
    # A caller who never reads, while another is served.
    sleeper = Caller(door.telnet_port)
    sleeper.expect("ready\n")
    sleeper.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sleeper.line("flood")
    other = Caller(door.telnet_port)
    other.expect("ready\n")
    other.line("hello")
    other.expect("got: hello\n")
    check(door.wait_log(r"node 1 after .*: the caller stopped reading", 10), "the sleeper was not hung up")
    other.line("bye")
    other.wait_closed(5)
    sleeper.close()
    again = Caller(door.telnet_port)
    again.expect("ready\n")
    again.line("bye")
    again.wait_closed(5)
    stop_clean(door)


def test_hostile_kobble(system):
    """1 MB of random bytes at a real kobble: the call ends when the caller
    goes and the node serves the next caller."""
    rnd = random.Random(7)
    door = Door(system, doorlib.handover_modes()[0], nodes="1")
    c = Caller(door.telnet_port)
    c.expect("Login or NEW: ")
    c.blast(rnd.randbytes(1 << 20), limit=5)
    c.close()
    check(door.wait_log(r"node 1 after", 10), "the random call did not end")
    again = Caller(door.telnet_port)
    again.expect("Login or NEW: ")
    again.send("guest\r")
    again.expect("-> ")
    again.send("bye\r")
    again.wait_closed(10)
    stop_clean(door)


def test_compression_refused(system):
    """A client that starts a compressed stream the door never agreed to
    (COMPRESS2 or the first MCCP, whole or cut across two reads) is hung up;
    nothing of the stream reaches the node as typed input."""
    payload = zlib.compress(b"evil\r\n" * 1000)
    cases = [("compress2", bytes([IAC, SB, COMPRESS2, IAC, SE]), None),
             ("compress2 cut", bytes([IAC, SB]), bytes([COMPRESS2, IAC, SE])),
             ("mccp1", bytes([IAC, SB, 85, IAC, SE]), None)]
    door = probe_door(system, "console")
    for name, first, second in cases:
        c = Caller(door.telnet_port)
        c.expect("ready\n")
        c.line("login")
        c.expect("logged in\n")
        if second is None:
            c.send(first + payload)
        else:
            c.send(first)
            time.sleep(0.2)
            c.send(second + payload)
        check(c.wait_closed(10), name + ": the call went on")
        check("got: evil" not in c.shown(), name + ": the inflated text reached the node")
    check(wait_until(lambda: door.log().count("telnet compression that was never agreed") == len(cases)),
          "log:\n" + door.log())
    stop_clean(door)


def test_input_metered(system):
    """Before the login a caller's flood reaches the node at the rate of a
    person, not at the rate of the network; it is held back, not lost."""
    door = probe_door(system, "console", login_input_rate=1024)
    c = Caller(door.telnet_port)
    c.expect("ready\n")
    c.line("take")
    c.expect("taking\n")
    start = time.time()
    c.sock.setblocking(False)
    c.blast(b"x" * 65536, limit=1.5)
    # At most a second's allowance and 1.5 s more: never the 4096 the node waits for.
    check("took 4096" not in c.shown(), "4096 bytes reached the node in %.1f s" % (time.time() - start))
    c.expect("took 4096\n", 30)
    c.close()
    stop_clean(door)


def test_login_time(system):
    """A caller who has not logged in within "login-time" is told so and hung
    up; one who has (the node's login notice) stays."""
    door = probe_door(system, "console", login_time=2)
    late = Caller(door.telnet_port)
    late.expect("ready\n")
    stays = Caller(door.telnet_port)
    stays.expect("ready\n")
    stays.line("login")
    stays.expect("logged in\n")
    late.expect("You did not log in within 2 seconds.", 15)
    check(late.wait_closed(5), "the late caller stayed connected")
    check(door.wait_log(r"node 1 after .*: no login within the time limit"), "log:\n" + door.log())
    stays.line("still here")
    stays.expect("got: still here\n")
    stays.line("bye")
    stays.wait_closed(5)
    stop_clean(door)


def test_login_notice_from_kobble(system):
    """Real kobble tells the door when its caller has logged in: a guest
    stays past the login time; a caller at the login prompt does not."""
    door = Door(system, doorlib.handover_modes()[0], nodes="1-2", login_time=3)
    c = Caller(door.telnet_port)
    c.expect("Login or NEW: ")
    c.send("guest\r")
    c.expect("-> ")
    idle = Caller(door.telnet_port)
    idle.expect("Login or NEW: ")
    idle.expect("You did not log in within 3 seconds.", 15)
    c.send("bye\r")
    check(c.wait_closed(10), "the guest's call did not end")
    check(door.wait_log(r"node 1 after .*: the BBS hung up"), "log:\n" + door.log())
    stop_clean(door)


def test_calls_not_logged_in(system):
    """One address holds one node with calls not logged in; once that call
    logs in, the address may call again. Loopback is exempt unless told."""
    door = probe_door(system, "console", exempt="none")
    a = Caller(door.telnet_port)
    a.expect("ready\n")
    b = Caller(door.telnet_port)
    b.expect("Another call from your address is still at the login prompt.")
    check(b.wait_closed(5), "the second caller was not closed")
    a.line("login")
    a.expect("logged in\n")
    check(wait_until(lambda: _admitted(door)), "a logged-in call still counts as logging in")
    check(door.wait_log(r"refuse telnet 127\.0\.0\.1: another call from this address is still logging in"),
          "log:\n" + door.log())
    stop_clean(door)
    # The sample's settings: loopback exempt from every per-address limit.
    door = probe_door(system, "console", per_address=1, rate="2 60", exempt="127.0.0.0/8 ::1")
    callers = [Caller(door.telnet_port) for _ in range(4)]
    for c in callers:
        c.expect("ready\n")
    stop_clean(door)


def _admitted(door):
    c = Caller(door.telnet_port)
    try:
        c.expect("ready\n", 5)
        return True
    except AssertionError:
        return False
    finally:
        c.close()


def test_start_failure(system):
    """A call that cannot start says why, to the caller (without the
    machine's paths) and in the log (with them)."""
    door = probe_door(system, "console")
    os.rename(door.state, door.state + ".gone")
    c = Caller(door.telnet_port)
    c.expect("the front door's state directory is missing")
    check(c.wait_closed(5), "the caller was not hung up")
    check(door.state not in c.shown(), "the caller was shown a path: " + c.shown())
    check(door.wait_log(r"node 1: the call could not be started: cannot write .*No such file"), "log:\n" + door.log())
    os.rename(door.state + ".gone", door.state)
    stop_clean(door)
    door = probe_door(system, "console", program=os.path.join(system.work, "no-such-kobble"))
    c = Caller(door.telnet_port)
    c.expect("the BBS program cannot be started")
    check(door.wait_log(r"cannot start the BBS program \(.*no-such-kobble\): No such file"), "log:\n" + door.log())
    stop_clean(door)


def test_caller_locale(system):
    """The caller's LANG (telnet NEW-ENVIRON, an SSH env request) reaches
    the node as LANG when it is a locale name; anything else, and the
    door's own LANG, does not. The terminal type keeps only what a terminal
    name may hold, and never begins with "-"."""
    door = probe_door(system, "console", ssh=True)
    for lang, shown in [("de_DE.UTF-8", "de_DE.UTF-8"), ("-oProxyCommand=x", "none"), ("a b;rm", "none"),
                        (None, "none")]:
        c = Caller(door.telnet_port, lang=lang, term=lang or "")
        c.expect("term: %s\n" % {"de_DE.UTF-8": "de_de.utf-8", "-oProxyCommand=x": "oproxycommandx",
                                  "a b;rm": "abrm"}.get(lang, "ansi"))
        c.expect("ready\n")
        c.line("env")
        c.expect("lang: %s\n" % shown)
        c.close()
    c = SshCaller(door.ssh_port, env={"LANG": "pt_BR.UTF-8"})
    c.expect("ready\n", 60)
    c.send("env\r")
    c.expect("lang: pt_BR.UTF-8\n", 60)
    c.send("bye\r")
    c.wait_closed(30)
    stop_clean(door)


def test_burst(system):
    """A burst of callers far larger than the pool and than a small listen
    backlog: every one hears the prompt or the busy text, none silence."""
    door = probe_door(system, "console", nodes="1-40", negotiate=0)
    count = 300
    socks = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", door.telnet_port))
        socks.append(s)
    got = {s: b"" for s in socks}
    done = set()
    deadline = time.time() + 60
    while len(done) < count and time.time() < deadline:
        waiting = [s for s in socks if s not in done]
        r, _, _ = select.select(waiting[:500], [], [], 1)
        for s in r:
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            got[s] += data
            if b"ready" in got[s] or b"busy" in got[s] or not data:
                done.add(s)
    ready = sum(b"ready" in v for v in got.values())
    busy = sum(b"busy" in v for v in got.values())
    for s in socks:
        s.close()
    check(ready + busy == count, "%d of %d heard nothing (%d prompts, %d busy)" % (count - ready - busy, count, ready,
                                                                                 busy))
    check(ready == 40, "%d prompts for 40 nodes" % ready)
    stop_clean(door)


def test_demo_collision(system):
    """scripts/demo.sh while "scripts/demo.sh door" is up leaves the door's
    live system alone; a second door demo is refused with a message."""
    base = os.path.join(system.work, "demo")
    env = dict(system.env, KOBBLE_DEMO_DIR=base, KOBBLE_DEMO_BIN=doorlib.BIN, KOBBLE_DEMO_TELNET="127.0.0.1:0",
               KOBBLE_DEMO_SSH="127.0.0.1:0", KOBBLE_DEMO_WEB="127.0.0.1:0")
    script = os.path.join(doorlib.SOURCE, "scripts", "demo.sh")
    door = subprocess.Popen(["sh", script, "door"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        line = door.stderr.readline().decode()
        m = re.search(r"telnet \S+:(\d+) ", line)
        check(m, "the door demo did not start: " + line)
        c = Caller(int(m.group(1)))
        c.expect("Login or NEW: ", 30)
        c.send("guest\r")
        c.expect("-> ", 30)
        local = subprocess.run(["sh", script], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        again = subprocess.run(["sh", script, "door"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60)
        check(again.returncode != 0 and b"still running" in again.stderr,
              "a second door demo: %d %s" % (again.returncode, again.stderr.decode()))
        check(os.path.exists(os.path.join(base, "door", "sys", "static")), "the door's system was wiped")
        check(os.path.exists(os.path.join(base, "sys", "static")), "the local demo had no system: %s" % local.stderr)
        c.send("bye\r")
        check(c.wait_closed(20), "the door's call did not end")
        callers = open(os.path.join(base, "door", "sys", "admin", "callers"), encoding="latin-1").read()
        check(re.search(r"guest .* BYE$", callers, re.M), "the door's callers log:\n" + callers)
    finally:
        door.send_signal(signal.SIGTERM)
        door.wait(30)
        door.stderr.close()


# --- limits, stopping, configuration ------------------------------------------------------------------------

def test_limits(system):
    """Calls at once per address, connections per short time, each refused
    with a text and a log line."""
    door = probe_door(system, "console", per_address=2, rate="4 30", exempt="none", login_per_address=4)
    a, b = Caller(door.telnet_port), Caller(door.telnet_port)
    a.expect("ready\n")
    b.expect("ready\n")
    third = Caller(door.telnet_port)
    third.expect("Too many calls from your address.")
    check(third.wait_closed(5), "the third caller was not closed")
    a.line("bye")
    a.wait_closed(5)
    check(door.wait_log(r"node 1 after"), "the first call did not end")
    fourth = Caller(door.telnet_port)
    fourth.expect("ready\n")
    fifth = Caller(door.telnet_port)
    fifth.expect("You are calling too often.")
    check(door.wait_log(r"refuse telnet 127\.0\.0\.1: too many calls from this address"), "no refusal logged")
    check(door.wait_log(r"refuse telnet 127\.0\.0\.1: connecting too often"), "no rate refusal logged")
    b.line("bye")
    fourth.line("bye")
    stop_clean(door)


def test_stop_with_grace(system):
    """SIGTERM: no new calls, a running call may go on for the grace time,
    then it is hung up; the door ends and leaves no process behind."""
    door = probe_door(system, "console", grace=1)
    c = Caller(door.telnet_port)
    c.expect("ready\n")
    kids = door.children()
    door.proc.send_signal(signal.SIGTERM)
    c.expect("The board is shutting down: please finish and log off within 1 seconds.")
    check(door.wait_log(r"stop: 1 calls running"), "the stop was not logged")
    try:
        socket.create_connection(("127.0.0.1", door.telnet_port), timeout=2).close()
        raise AssertionError("the door still listens after SIGTERM")
    except ConnectionRefusedError:
        pass
    c.line("still on")
    c.expect("got: still on\n")
    c.expect("The board is shutting down now. Goodbye.", 10)
    check(c.wait_closed(10), "the call was not hung up after the grace time")
    door.proc.wait(10)
    check(door.proc.returncode == 0, "exit code %s" % door.proc.returncode)
    wait_until(lambda: not pids_alive(kids))
    check(not pids_alive(kids), "processes left behind: %s" % pids_alive(kids))
    log = door.log()
    check("hung up: the door is stopping" in log and "stopped" in log, "log:\n" + log)
    door.stop()


def test_bad_configuration(system):
    """A configuration error names the file and the line; the door does not start."""
    conf = os.path.join(system.work, "bad.conf")
    cases = [("static: %s\nnodes: 1-4\nstate: /tmp\ntelnet: 2323\ncolour: red\n" % system.static, ":5: unknown key"),
             ("static: %s\nnodes: 4-1\n" % system.static, ":2: nodes"),
             ("static: %s\nnodes: 1\nstate: /tmp\ntelnet: 99999\n" % system.static, ":4: telnet"),
             ("nodes: 1\nstate: /tmp\ntelnet: 2323\n", "static: the system's static file must be named"),
             ("static: %s\nnodes: 1\nstate: /tmp\ntelnet: off\n" % system.static, "neither telnet nor ssh")]
    for text, message in cases:
        with open(conf, "w") as f:
            f.write(text)
        r = subprocess.run([os.path.join(doorlib.BIN, "kobble-door"), conf], capture_output=True, text=True,
                           timeout=10)
        check(r.returncode == 2 and message in r.stderr, "%r gave %d: %s" % (text, r.returncode, r.stderr))


def test_sample_configuration(system):
    """The sample's configuration for 4 nodes starts a door (on free ports)."""
    with open(os.path.join(system.root, "door.conf")) as f:
        text = f.read()
    text = re.sub(r"(?m)^(telnet|ssh|web):.*$", r"\1: 127.0.0.1:0", text)
    conf = os.path.join(system.work, "sample-door.conf")
    with open(conf, "w") as f:
        f.write(text)
    proc = subprocess.Popen([os.path.join(doorlib.BIN, "kobble-door"), conf], stderr=subprocess.PIPE)
    line = proc.stderr.readline().decode()
    check(re.search(r"telnet 127\.0\.0\.1:\d+ ssh 127\.0\.0\.1:\d+ nodes 1,2,3,4", line), "the door said: " + line)
    proc.send_signal(signal.SIGTERM)
    check(proc.wait(10) == 0, "exit code %s" % proc.returncode)
    proc.stderr.close()
    check("start telnet" in system.read("admin/door"), "no start in the log")


GROUPS = {
    "probe": [test_probe_handover, test_probe_negotiation, test_probe_window_sizes, test_probe_hangups],
    "kobble": [test_guest_reads_over_telnet, test_dropped_mid_post, test_hostile_kobble],
    "sixteen": [test_sixteen_callers],
    "hostile": [test_hostile_input, test_compression_refused, test_input_metered],
    "admin": [test_limits, test_stop_with_grace, test_bad_configuration, test_sample_configuration,
              test_login_time, test_calls_not_logged_in, test_start_failure, test_caller_locale],
    "login": [test_login_notice_from_kobble],
    "burst": [test_burst],
    "demo": [test_demo_collision],
    "ssh": [test_ssh_and_telnet],
}

if __name__ == "__main__":
    names = sys.argv[1:] or list(GROUPS)
    tests = []
    for name in names:
        tests += GROUPS.get(name, [f for g in GROUPS.values() for f in g if f.__name__ == name])
    sys.exit(doorlib.run(tests))
