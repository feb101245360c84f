"""Eight nodes that share one schedule and its stamp start at the same
moment while an event is due: exactly one of them takes it (the batch file,
the cron log line, the "cron" exit code); the others go on to wait for a
call."""
import os
import time

from nodes import check, driver, run_all, system


def eight_nodes_one_event():
    for round_ in range(3):
        with system() as s:
            # The last look was two minutes ago and the line is for the
            # minute before this one: it is due, and stays the only line due
            # however long the nodes take (a line for every minute would be
            # due again for a node that looks after the next minute began).
            now = time.time()
            if time.gmtime(now - 120).tm_mday != time.gmtime(now).tm_mday:
                time.sleep(121)  # just after midnight: wait for a minute of today
                now = time.time()
            due = time.gmtime(now - 60)
            with open(s.path("system/schedule"), "w") as f:
                f.write("%d %d * * * echo due\n" % (due.tm_min, due.tm_hour))
            ago = now - 120
            os.utime(s.path("system/stamp"), (ago, ago))
            # Every node opens the fifo, says it is ready and reads it: all
            # reads end together when the test closes its end, so that the
            # nodes look at the stamp at the same moment.
            fifo = s.path("start")
            os.mkfifo(fifo)
            held = os.open(fifo, os.O_RDWR)
            wait = 'exec 3<start; touch ready.$$; cat <&3 >/dev/null; exec 3<&-; exec "$KOBBLE_BIN/kobble"'
            nodes = [driver.Session("/bin/sh", s.root, ["-c", wait], s.env, line=True) for _ in range(8)]
            deadline = time.time() + 120
            while len([f for f in os.listdir(s.root) if f.startswith("ready.")]) < 8 and time.time() < deadline:
                time.sleep(0.01)
            os.close(held)
            codes = []
            for n in nodes:
                # A node with nothing due initialises its modem and waits
                # for a call; Q at its console stops it.
                if n.expect("ATZ", timeout=10, line=True):
                    n.send(b"q")
                codes.append(n.wait(10))
            check(codes.count(20) == 1, "round %d: one node takes the event: exit codes %s" % (round_, codes))
            check(codes.count(80) == 7, "round %d: the others wait for calls: %s" % (round_, codes))
            with open(s.path("admin/cron")) as f:
                lines = f.read().count("echo due")
            check(lines == 1, "round %d: one cron log line, not %d" % (round_, lines))


run_all([eight_nodes_one_event])
