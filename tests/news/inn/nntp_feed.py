#!/usr/bin/env python3
"""Offers article files to a news server: feed PORT ihave|post FILE... sends
each with IHAVE (as a transport) or POST (as a reader client) and prints the
server's answer; stat PORT ID asks whether an article is there. Exits 1 when
the server refuses an article (or, for stat, does not have it). reader PORT
prints the answer to MODE READER and exits 1 unless reading is allowed."""
import socket
import sys


class Nntp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.file = self.sock.makefile("rb")
        self.greeting = self.line()

    def line(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def cmd(self, text):
        self.sock.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def send_article(self, data):
        out = []
        for l in data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n"):
            out.append(b"." + l if l.startswith(b".") else l)
        self.sock.sendall(b"\r\n".join(out) + b"\r\n.\r\n")
        return self.line()


def message_id(data):
    for l in data.split(b"\n"):
        if l.lower().startswith(b"message-id:"):
            return l.split(b":", 1)[1].strip().decode("latin-1")
        if not l:
            break
    return ""


def main():
    what, port = sys.argv[1], int(sys.argv[2])
    n = Nntp(port)
    if what == "reader":
        answer = n.cmd("MODE READER")
        print("MODE READER ->", answer)
        return 0 if answer[:3] in ("200", "201") else 1
    if what == "stat":
        n.cmd("MODE READER")
        answer = n.cmd("STAT " + sys.argv[3])
        print("STAT", sys.argv[3], "->", answer)
        return 0 if answer.startswith("223") else 1
    failed = 0
    if what == "post":
        print("MODE READER ->", n.cmd("MODE READER"))
    for path in sys.argv[3:]:
        data = open(path, "rb").read()
        if what == "ihave":
            go = n.cmd("IHAVE " + message_id(data))
            ok_code = "235"
        else:
            go = n.cmd("POST")
            ok_code = "240"
        answer = n.send_article(data) if go[:3] in ("335", "340") else go
        print(what.upper(), path.rsplit("/", 1)[-1], "->", answer)
        if not answer.startswith(ok_code):
            failed += 1
    n.cmd("QUIT")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
