"""The web door on a plain socket: the hand-over of a web call, the limits it
shares with telnet, TLS with the certificate read again on SIGHUP, and
hostile clients (bad frames, floods, bad handshakes, slow-loris, paths
outside the page). The node is tests/door/probe.sh, which says what it was
given.

    web_test.py [NAME...]    runs the named groups (default: all)"""
import os
import re
import signal
import socket
import subprocess
import sys
import time

import weblib
from weblib import BINARY, CLOSE, CONTINUATION, PING, TEXT, WebDoor, WsCaller, doorlib, frame, get

PROBE = os.path.join(doorlib.HERE, "probe.sh")


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def wait_until(test, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if test():
            return True
        time.sleep(0.05)
    return test()


def probe_door(system, **keys):
    keys.setdefault("program", PROBE)
    return WebDoor(system, **keys)


def relay_rss_kb(door):
    """The largest resident size among the door's processes, in kB."""
    most = 0
    for pid in door.children() + [door.proc.pid]:
        try:
            with open("/proc/%d/status" % pid) as f:
                m = re.search(r"VmRSS:\s+(\d+)", f.read())
        except OSError:
            continue
        if m:
            most = max(most, int(m.group(1)))
    return most


def still_serves(door):
    c = WsCaller(door.web_port)
    c.expect("ready\n")
    c.close()


def test_handover(system):
    """A web call is a node: TERM and LANG for a UTF-8 terminal, the page's
    size at the start and when it changes, fragmented messages joined, the
    door's log line with the address; the node hanging up ends the call
    with a close frame the page shows."""
    door = probe_door(system)
    c = WsCaller(door.web_port, "/call?cols=100&rows=40")
    check(c.upgraded(), "no upgrade: " + c.status)
    c.expect("size: 40 100\n")
    c.expect("term: xterm-256color\n")
    c.expect("ready\n")
    c.line("env")
    c.expect("lang: C.UTF-8\n")
    c.send("resize 132 50", TEXT)
    c.send_frame(frame(BINARY, b"si", fin=False) + frame(CONTINUATION, b"z", fin=False) + frame(CONTINUATION, b"e\r"))
    c.expect("size: 50 132\n")
    c.send("resize 0 -1", TEXT)  # not a size: nothing changes
    c.send("size\r".encode(), BINARY)
    c.expect("size: 50 132\n")
    c.line("bye")
    c.expect("goodbye")
    check(c.wait_closed(), "the call did not end")
    check(c.close_code == 1000 and c.close_reason == "The board hung up.", "closed: %r %r" % (c.close_code, c.close_reason))
    check(door.wait_log(r"connect web 127\.0\.0\.1 node 1$"), door.log())
    check(door.wait_log(r"end web 127\.0\.0\.1 node 1 after \S+: the BBS hung up"), door.log())
    door.stop()


def test_limits(system):
    """Busy text and close code 1013 when every node is taken; the login
    time limit; a caller who stops reading; behind a proxy the caller's
    address is X-Forwarded-For's last entry and the per-address limits
    apply to it; without one the call is refused."""
    door = probe_door(system, nodes="1", login_time="2", stall="2")
    first = WsCaller(door.web_port)
    first.expect("ready\n")
    busy = WsCaller(door.web_port)
    busy.expect("All lines of Kobble Junction are busy right now.")
    check(busy.wait_closed() and busy.close_code == 1013, "busy closed with %r" % busy.close_code)
    first.expect("You did not log in within 2 seconds.", 10)
    check(first.wait_closed(), "the login time did not end the call")
    check(door.wait_log(r"end web .* no login within the time limit"), door.log())
    sleeper = WsCaller(door.web_port)
    sleeper.expect("ready\n")
    sleeper.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sleeper.line("login")
    sleeper.line("flood")
    check(door.wait_log(r"end web .* the caller stopped reading", 20), "the sleeper was not hung up:\n" + door.log())
    sleeper.close()
    door.stop()

    door = probe_door(system, nodes="1-4", web_proxy="yes")
    forwarded = ["X-Forwarded-For: 198.51.100.7, 192.0.2.9"]
    c = WsCaller(door.web_port, headers=forwarded)
    c.expect("ready\n")
    check(door.wait_log(r"connect web 192\.0\.2\.9 node"), door.log())
    again = WsCaller(door.web_port, headers=forwarded)
    again.expect("still at the login prompt")
    check(again.wait_closed(), "the second call from the address was not closed")
    nameless = WsCaller(door.web_port)
    nameless.expect("cannot tell where your call comes from")
    c.line("login")
    c.expect("logged in")
    again = WsCaller(door.web_port, headers=forwarded)
    again.expect("ready\n")
    door.stop()


def tls_pair(directory, name):
    cert, key = os.path.join(directory, name + ".crt"), os.path.join(directory, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name], check=True,
                   capture_output=True)
    return cert, key


def served_cert(port):
    import ssl
    sock = weblib.connect(port, tls=True)
    der = sock.getpeercert(binary_form=True)
    sock.close()
    return ssl.DER_cert_to_PEM_cert(der)


def test_tls(system):
    """HTTPS and a call over it; plain HTTP is sent to HTTPS when not
    allowed; a renewed certificate is served after SIGHUP without a
    restart; a broken one is refused and the old one kept."""
    cert, key = tls_pair(system.work, "first")
    door = probe_door(system, web_cert=cert, web_key=key, web_plain="no")
    check(door.scheme == "https", door.log())
    head, body = get(door.web_port, "/", tls=True)
    check(" 200 " in head.split("\r\n")[0] and b"<title>Kobble Junction BBS</title>" in body, head)
    head, _ = get(door.web_port, "/")
    check(re.match(r"HTTP/1\.1 30[12]", head) and "https://" in head, "plain HTTP: " + head)
    c = WsCaller(door.web_port, tls=True)
    c.expect("ready\n")
    c.close()
    first = served_cert(door.web_port)
    new_cert, new_key = tls_pair(system.work, "second")
    os.replace(new_cert, cert)
    os.replace(new_key, key)
    door.proc.send_signal(signal.SIGHUP)
    check(door.wait_log("web: page and certificate read again"), door.log())
    second = served_cert(door.web_port)
    check(second != first and second == open(cert).read(), "the old certificate is still served")
    with open(key, "w") as f:
        f.write("not a key\n")
    door.proc.send_signal(signal.SIGHUP)
    check(door.wait_log("web: kept the page and certificate in use: .*not an unencrypted PEM private key"),
          door.log())
    check(served_cert(door.web_port) == second, "a broken key replaced the certificate")
    door.stop()


def test_bad_frames(system):
    """Frames no browser sends: a control frame in pieces, a continuation
    with nothing to continue, an unknown opcode, a length of 2^63, a
    message larger than the door takes. Each call is closed; the door's
    memory stays small and the next call is served. An unmasked frame is
    read as the bytes it carries (the WebSocket library does not insist on
    the mask), under the same limits."""
    door = probe_door(system, nodes="1-9")
    c = WsCaller(door.web_port)
    c.expect("ready\n")
    c.send_frame(frame(BINARY, b"unmasked\r", mask=None))
    c.line("masked")
    c.expect("got: masked\n")
    c.close()
    cases = [
        ("fragmented ping", frame(PING, b"x", fin=False), None),
        ("lone continuation", frame(CONTINUATION, b"x"), None),
        ("opcode 3", frame(3, b"x"), None),
        ("2^63 long", frame(BINARY, b"", length=(1 << 63) + 5), None),
        ("1 MB message", frame(BINARY, b"", length=1 << 20) + b"\0" * (100 * 1024), 1009),
    ]
    for name, data, code in cases:
        c = WsCaller(door.web_port)
        c.expect("ready\n")
        c.line("login")
        c.expect("logged in")
        try:
            c.send_frame(data)
        except OSError:
            pass
        check(c.wait_closed(), name + ": the call was not closed")
        check(code is None or c.close_code == code, "%s: closed with %r" % (name, c.close_code))
        c.close()
    check(relay_rss_kb(door) < 64 * 1024, "a door process grew to %d kB" % relay_rss_kb(door))
    check(wait_until(lambda: len(re.findall(r"^.* end web ", door.log(), re.M)) == len(cases) + 1),
          "calls did not end:\n" + door.log())
    still_serves(door)
    door.stop()


def test_floods(system):
    """A flood of pings with nobody reading the pongs: memory stays bounded,
    and the call either goes on or is hung up (never the door). A megabyte
    of keys passes at the logged-in rate."""
    door = probe_door(system)
    c = WsCaller(door.web_port)
    c.expect("ready\n")
    c.line("login")
    c.expect("logged in")
    c.sock.setblocking(False)
    pings = frame(PING, b"p" * 125) * 1000
    sent, biggest, deadline = 0, 0, time.time() + 20
    while sent < 50 and time.time() < deadline:
        try:
            c.sock.send(pings)
            sent += 1
        except BlockingIOError:
            time.sleep(0.01)
        except OSError:
            break
        biggest = max(biggest, relay_rss_kb(door))
    check(biggest < 64 * 1024, "a door process grew to %d kB under a ping flood" % biggest)
    c.sock.setblocking(True)
    try:
        c.line("hello")
        c.expect("got: hello\n", 30)
    except (OSError, AssertionError):
        check(door.wait_log(r"end web 127\.0\.0\.1 node 1 after "), "the flooded call neither went on nor ended")
    c.close()
    c = WsCaller(door.web_port)
    c.expect("ready\n")
    c.line("login")
    c.expect("logged in")
    c.line("sink")
    c.expect("sinking\n")
    for i in range(0, 1 << 20, 16384):
        c.send(os.urandom(16384))
    c.send(b"\nend-of-the-megabyte\n")
    c.expect("took it all\n", 60)
    c.close()
    still_serves(door)
    door.stop()


def test_requests(system):
    """Handshakes without the right headers, paths outside the page (dots,
    encoded slashes), headers too large, slow-loris clients: each refused
    plainly, nothing outside the page ever served, the door still serves."""
    door = probe_door(system)
    for path in ["/", "/index.html", "/kobble.js", "/xterm.js", "/xterm.css", "/addon-fit.js", "/cp437.ttf",
                 "/kobble.css"]:
        head, body = get(door.web_port, path)
        check(" 200 " in head.split("\r\n")[0] and body, "%s: %s" % (path, head))
    for path in ["/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd", "/kobble.js/../../etc/passwd",
                 "//etc/passwd", "/web/../kobble.js%00", "/%2fetc%2fpasswd", "/call", "/" + "a" * 3000,
                 "/node_modules/@xterm/xterm/package.json"]:
        head, body = get(door.web_port, path)
        status = head.split("\r\n")[0]
        check(not re.search(r" 2\d\d ", status) and b"root:" not in body, "%s: %s" % (path, status))
    refused = [
        ("no key", ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Version: 13"]),
        ("version 99", ["Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                       "Sec-WebSocket-Version: 99"]),
        ("no upgrade", ["Connection: Upgrade", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]),
    ]
    for name, headers in refused:
        sock = weblib.connect(door.web_port)
        sock.sendall(("GET /call HTTP/1.1\r\nHost: x\r\n" + "\r\n".join(headers) + "\r\n\r\n").encode())
        head, _ = weblib.read_response(sock)
        sock.close()
        check(" 101 " not in head.split("\r\n")[0], name + ": " + head)
    other = WsCaller(door.web_port, "/elsewhere")
    check(not other.upgraded(), "a WebSocket on another path: " + other.status)
    other.close()
    sock = weblib.connect(door.web_port)
    sock.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (64 * 1024) + b"\r\n\r\n")
    head, body = weblib.read_response(sock)
    sock.close()
    check(" 200 " not in head.split("\r\n")[0] if head else True, "a 64 kB header was taken: " + head)

    # Slow-loris: connections that never finish their request are let go,
    # and callers are served meanwhile.
    slow = [weblib.connect(door.web_port) for _ in range(30)]
    for s in slow:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
    start = time.time()
    open_ = list(slow)
    while open_ and time.time() - start < 40:
        for s in list(open_):
            try:
                s.send(b"X")
                s.setblocking(False)
                if s.recv(1) == b"":
                    open_.remove(s)
                s.setblocking(True)
            except BlockingIOError:
                s.setblocking(True)
            except OSError:
                open_.remove(s)
        if time.time() - start > 2:
            still_serves(door)
        time.sleep(1)
    check(not open_, "%d slow-loris connections still open after %ds" % (len(open_), time.time() - start))
    for s in slow:
        s.close()
    still_serves(door)
    door.stop()


TESTS = [test_handover, test_limits, test_tls, test_bad_frames, test_floods, test_requests]


def main():
    doorlib.skip_unless_built()
    names = sys.argv[1:]
    failed = 0
    for test in TESTS:
        if names and test.__name__[5:] not in names:
            continue
        system = weblib.System()
        try:
            test(system)
            print("ok   %s" % test.__name__)
        except Exception as e:  # noqa: BLE001 -- every failure is reported, the next group still runs
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e))
        finally:
            for d in doorlib._doors:
                if d.proc.poll() is None:
                    d.proc.kill()
                    d.proc.wait()
            doorlib._doors.clear()
            system.cleanup()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
