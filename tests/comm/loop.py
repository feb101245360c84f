#!/usr/bin/env python3
"""The sample's loop script serving a serial node (the sample's static.com2,
its line a pseudo-terminal with a modem played here): a due event ends the
first run with the "cron" code and the loop runs the event batch file; the
next run initialises the modem and waits; Q at the console ends it with the
"quit" code and the loop stops."""
import os
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "session"))
from driver import Session, prepare_system  # noqa: E402

BIN = os.environ["KOBBLE_BIN"]
SAMPLE = os.path.join(os.environ["KOBBLE_SOURCE"], "sample")


def main():
    work = tempfile.mkdtemp(prefix="kl")
    try:
        root = os.path.join(work, "sys")
        prepare_system(SAMPLE, root)
        static = os.path.join(root, "static.com2")
        with open(os.path.join(root, "system", "schedule"), "w") as f:
            f.write("0 0 * * * touch %s/event-ran\n" % root)
        os.utime(os.path.join(root, "system", "stamp"), (0, 0))
        env = dict(os.environ, KOBBLE=static, TZ="UTC", LANG="C", LC_ALL="C",
                   KOBBLE_PROGRAM=os.path.join(BIN, "kobble"))
        s = Session("/bin/sh", root, [os.path.join(root, "bin", "loop")], env, line=True)
        ok = s.expect("AT&FE0V1Q0X4&C1&D2S0=1", line=True)
        assert ok, "no initialisation on the line:\n" + s.text(line=True)
        assert os.path.exists(os.path.join(root, "event-ran")), "the event batch file did not run"
        s.send(b"\r\nOK\r\n", line=True)
        assert s.expect("Awaiting Call.."), s.text()
        s.send(b"q")
        code = s.wait(10)
        assert code == 0, "the loop ended with %s:\n%s" % (code, s.text())
        print("ok")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
