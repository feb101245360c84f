#!/usr/bin/env python3
"""A news server that misbehaves on demand, for the failure tests of the
NNTP client: fake_server.py PORTFILE [silent|garbage] listens on a free
loopback port, writes the port into PORTFILE and serves until killed.

silent   accepts and never says a word
garbage  greets with a line that is no status line

Otherwise it greets and answers by the group selected:
  fine.group     three articles, overview and POST answered properly
  missing.group  411 (not carried)
  big.group      article 1 is 20 MB of 8-bit text with NUL bytes and a
                 line of 200,000 bytes; its overview is malformed
  cut.group      article 1 stops in the middle of a line (connection closed)
  drop.group     every answer to ARTICLE ends the connection afterwards,
                 as a server's idle limit would
  refuse.group   POST is refused with 441 and a reason
  stall.group    ARTICLE sends a few lines and then nothing
  gap.group      articles 1, 500 and 100000 only
  endless.group  article 1 is one line that never ends
Every connection is logged (one line: "connect") to PORTFILE.log.
"""
import socket
import sys
import threading
import time


def article(group, n, subject=None):
    subject = subject or "Fine article %d" % n
    return [
        "Path: fake!not-for-mail",
        "From: Fay Fake <fay@fake.example.org>",
        "Newsgroups: %s" % group,
        "Subject: %s" % subject,
        "Date: Fri, 18 Dec 2026 01:00:00 +0000",
        "Message-ID: <%s.%d@fake.example.org>" % (group, n),
        "",
        "Body of article %d in %s." % (n, group),
    ]


GAPS = [1, 500, 100000]


def serve(conn, mode, logfile):
    listed = []
    with open(logfile, "a") as log:
        log.write("connect\n")
    f = conn.makefile("rb")

    def send(data):
        conn.sendall(data if isinstance(data, bytes) else data.encode("latin-1"))

    def block(lines):
        out = []
        for l in lines:
            l = l if isinstance(l, bytes) else l.encode("latin-1")
            out.append(b"." + l if l.startswith(b".") else l)
        send(b"\r\n".join(out) + b"\r\n.\r\n")

    if mode == "silent":
        time.sleep(3600)
        return
    if mode == "garbage":
        send("HELLO THERE\r\n")
        time.sleep(2)
        return
    send("200 fake news server ready\r\n")
    group = None
    while True:
        raw = f.readline()
        if not raw:
            return
        words = raw.decode("latin-1").strip().split()
        if not words:
            continue
        cmd = words[0].upper()
        if cmd == "MODE":
            send("200 reading allowed\r\n")
        elif cmd == "QUIT":
            send("205 bye\r\n")
            return
        elif cmd == "GROUP" or cmd == "LISTGROUP":
            g = words[1] if len(words) > 1 else group
            if g == "missing.group" or g is None:
                send("411 no such group\r\n")
                continue
            group = g
            numbers = GAPS if g == "gap.group" else list(range(1, 4 if g in ("fine.group", "drop.group") else 2))
            send("211 %d %d %d %s\r\n" % (len(numbers), numbers[0], numbers[-1], g))
            if cmd == "LISTGROUP":
                lo, hi = numbers[0], numbers[-1]
                if len(words) > 2 and "-" in words[2]:
                    lo, hi = (int(x) for x in words[2].split("-"))
                listed.append((lo, hi))
                block([str(i) for i in numbers if lo <= i <= hi])
        elif cmd in ("ARTICLE", "HEAD"):
            n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 1
            if group == "big.group":
                send("220 1 <big@fake> article\r\n")
                head = "\r\n".join(article(group, 1, "Big one")[:-1]).encode() + b"\r\n"
                send(head)
                line = (b"\xe9\xe8 8-bit \x00 NUL " * 4)[:70] + b"\r\n"
                chunk = line * 10000
                sent = 0
                while sent < 20 * 1024 * 1024:
                    send(chunk)
                    sent += len(chunk)
                send(b"x" * 200000 + b"\r\n")
                send(b"The end of the big one.\r\n.\r\n")
            elif group == "cut.group":
                send("220 1 <cut@fake> article\r\n")
                send("\r\n".join(article(group, 1)) + "\r\nA line that st")
                time.sleep(0.2)
                conn.shutdown(socket.SHUT_RDWR)
                return
            elif group == "endless.group":
                send("220 1 <endless@fake> article\r\n")
                try:
                    while True:
                        send(b"x" * 65536)
                except OSError:
                    return
            elif group == "stall.group":
                send("220 1 <stall@fake> article\r\n")
                send("\r\n".join(article(group, 1)[:3]) + "\r\n")
                time.sleep(3600)
                return
            else:
                if (group == "gap.group" and n not in GAPS) or (group != "gap.group" and (n < 1 or n > 3)):
                    send("423 no such article\r\n")
                    continue
                lines = article(group, n)
                if cmd == "HEAD":
                    send("221 %d <x> head\r\n" % n)
                    block(lines[:lines.index("")])
                else:
                    send("220 %d <x> article\r\n" % n)
                    block(lines)
                if group == "drop.group" and cmd == "ARTICLE":
                    conn.shutdown(socket.SHUT_RDWR)
                    return
        elif cmd in ("OVER", "XOVER"):
            send("224 overview\r\n")
            if group == "big.group":
                block([b"garbage", b"-5\tnegative", b"99999999999999999999\thuge", b"1\tBig\xff one\x00\x1b[2J\tx",
                       b"\tno number", b"1\tsecond copy of 1"])
            else:
                block(["%d\tFine article %d\tFay <fay@fake>\tdate\t<%d@fake>\t\t10\t1" % (i, i, i)
                       for i in range(1, 4)])
        elif cmd == "POST":
            if group == "refuse.group":
                send("340 send it\r\n")
                while f.readline().rstrip(b"\r\n") != b".":
                    pass
                send("441 Posting refused: the fake server takes nothing\r\n")
            else:
                send("340 send it\r\n")
                while f.readline().rstrip(b"\r\n") != b".":
                    pass
                send("240 article received\r\n")
        else:
            send("500 what?\r\n")


def main():
    portfile = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else "normal"
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    with open(portfile + ".tmp", "w") as p:
        p.write(str(s.getsockname()[1]))
    import os
    os.rename(portfile + ".tmp", portfile)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, mode, portfile + ".log"), daemon=True).start()


main()
