#!/usr/bin/env python3
"""Fills a group of a news server quickly, as a transport's feed would:
nntp_feed_fast.py PORT GROUP COUNT streams COUNT small articles with
MODE STREAM and TAKETHIS (RFC 4644), answers read behind the sending."""
import socket
import sys
import threading
import time


def main():
    port, group, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    s = socket.create_connection(("127.0.0.1", port), timeout=300)
    f = s.makefile("rb")
    f.readline()
    s.sendall(b"MODE STREAM\r\n")
    if not f.readline().startswith(b"203"):
        sys.exit("no streaming")
    refused = [0]

    def answers():
        for _ in range(count):
            if not f.readline().startswith(b"239"):
                refused[0] += 1

    reader = threading.Thread(target=answers)
    reader.start()
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime())
    stamp = int(time.time())
    batch = []
    for k in range(1, count + 1):
        mid = "<%s.%d.%d@feed.example.org>" % (group, k, stamp)
        batch.append(("TAKETHIS %s\r\nPath: feed.example.org!not-for-mail\r\nFrom: Feed <feed@feed.example.org>\r\n"
                      "Newsgroups: %s\r\nSubject: Article %d of %s\r\nDate: %s\r\nMessage-ID: %s\r\n\r\n"
                      "Body %d.\r\n.\r\n") % (mid, group, k, group, date, mid, k))
        if len(batch) == 500:
            s.sendall("".join(batch).encode())
            batch = []
    if batch:
        s.sendall("".join(batch).encode())
    reader.join()
    s.sendall(b"QUIT\r\n")
    if refused[0]:
        sys.exit("%d articles refused" % refused[0])


main()
