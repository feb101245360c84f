#!/usr/bin/env python3
"""Asks a news server: ask.py PORT COMMAND... sends MODE READER and then each
command, and prints every answer (status line, then the lines of a
multi-line answer). For the checks of the NNTP tests."""
import socket
import sys

MULTI = {"100", "101", "215", "220", "221", "222", "224", "225", "230", "231"}


def main():
    port = int(sys.argv[1])
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    f = s.makefile("rb")

    def line():
        return f.readline().decode("latin-1").rstrip("\r\n")

    def cmd(text):
        s.sendall(text.encode("latin-1") + b"\r\n")
        answer = line()
        print(answer)
        if answer[:3] in MULTI or (answer[:3] == "211" and text.upper().startswith("LISTGROUP")):
            while True:
                l = line()
                if l == ".":
                    break
                print(l[1:] if l.startswith(".") else l)

    print(line())
    for c in ["MODE READER"] + sys.argv[2:]:
        cmd(c)
    cmd("QUIT")


main()
