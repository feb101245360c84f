#!/usr/bin/env python3
"""Writes test articles for a news server: articles.py DIR GROUP N [PREFIX]
makes N files DIR/PREFIX1 .. in Internet form for GROUP, each with its own
Message-ID and the subject "PREFIX article k"."""
import os
import sys
import time


def main():
    out, group, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    prefix = sys.argv[4] if len(sys.argv) > 4 else "Test"
    os.makedirs(out, exist_ok=True)
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime())
    stamp = int(time.time())
    for k in range(1, n + 1):
        with open(os.path.join(out, "%s%d" % (prefix, k)), "w") as f:
            f.write("Path: feeder.example.org!not-for-mail\n")
            f.write("From: Fred Feeder <fred@feeder.example.org>\n")
            f.write("Newsgroups: %s\n" % group)
            f.write("Subject: %s article %d\n" % (prefix, k))
            f.write("Date: %s\n" % date)
            f.write("Message-ID: <%s.%d.%d@feeder.example.org>\n" % (prefix.lower(), k, stamp))
            f.write("\n")
            f.write("Body of %s article %d.\n.A line that starts with a dot.\n" % (prefix, k))


main()
