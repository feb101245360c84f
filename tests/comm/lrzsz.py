#!/usr/bin/env python3
"""sz and rz (lrzsz) as protocol programs on the line: kobble runs them
without the redirect flag, so they read and write the line themselves. The
caller's half of lrzsz runs on pipes whose bytes this test copies to and
from the line's pseudo-terminal. A file crosses intact both ways."""
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "session"))
from driver import Session, prepare_system  # noqa: E402

BIN = os.environ["KOBBLE_BIN"]
TOOLS = os.path.join(os.environ["KOBBLE_BUILD"], "tests")
SAMPLE = os.path.join(os.environ["KOBBLE_SOURCE"], "sample")


def expect(s, text):
    if not s.expect(text, line=True):
        raise AssertionError("expected %r; the line showed:\n%s" % (text, s.text(line=True)[-1500:]))


def transfer(s, argv, cwd, timeout=20.0):
    """Run the caller's half of lrzsz, its pipes joined to the line."""
    p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    os.set_blocking(p.stdout.fileno(), False)
    to_line = p.stdout.fileno()
    from_line = s.line_master
    deadline = time.time() + timeout
    while time.time() < deadline:
        fds = [from_line] + ([to_line] if to_line is not None else [])
        ready, _, _ = select.select(fds, [], [], 0.1)
        if from_line in ready:
            try:
                data = os.read(from_line, 65536)
            except OSError:
                data = b""
            if data and p.poll() is None:
                try:
                    p.stdin.write(data)
                    p.stdin.flush()
                except BrokenPipeError:
                    pass
        if to_line is not None and to_line in ready:
            data = os.read(to_line, 65536)
            if data:
                os.write(from_line, data)
            else:
                to_line = None
        if p.poll() is not None and to_line is None:
            return p.returncode
    p.kill()
    raise AssertionError("the caller's %s did not finish" % argv[0])


def main():
    work = tempfile.mkdtemp(prefix="kz")
    try:
        root = os.path.join(work, "sys")
        static = prepare_system(SAMPLE, root)
        env = dict(os.environ, KOBBLE=static, TZ="UTC", LANG="C", LC_ALL="C")
        subprocess.run([os.path.join(TOOLS, "mkaccount"), static, "fred", "secret", "5", "0", "Fred", "Flint"],
                       cwd=root, check=True, env=env)
        payload = bytes(random.Random(7).getrandbits(8) for _ in range(70000))
        with open(os.path.join(root, "gift.bin"), "wb") as f:
            f.write(payload)
        with open(os.path.join(root, "extern", "dl"), "w") as f:
            f.write('/command="send-files z gift.bin" /local=0\n')
        with open(os.path.join(root, "extern", "ul"), "w") as f:
            f.write('/command="receive-file z upload.bin" /local=0\n')
        caller_dir = os.path.join(work, "caller")
        os.mkdir(caller_dir)
        with open(os.path.join(caller_dir, "back.bin"), "wb") as f:
            f.write(payload[::-1])

        s = Session(os.path.join(BIN, "kobble"), root, ["online", "2400"], env, line=True)
        expect(s, "Login or NEW: ")
        s.send(b"fred\r", line=True)
        expect(s, "Password: ")
        s.send(b"secret\r", line=True)
        expect(s, "-> ")
        s.send(b"dl\r", line=True)
        code = transfer(s, ["rz", "--binary", "--quiet"], caller_dir)
        assert code == 0, "rz ended with %d" % code
        with open(os.path.join(caller_dir, "gift.bin"), "rb") as f:
            assert f.read() == payload, "the download arrived changed"
        # The prompt may have gone to the protocol program: ask for another.
        s.send(b"\r", line=True)
        expect(s, "-> ")
        s.send(b"ul\r", line=True)
        code = transfer(s, ["sz", "--binary", "--quiet", "back.bin"], caller_dir)
        assert code == 0, "sz ended with %d" % code
        # The caller's sz ends before the board's side has stored the file,
        # and a prompt left over from the download may already be waiting:
        # wait for the file itself.
        upload = os.path.join(root, "upload.bin")
        deadline = time.time() + 60
        while time.time() < deadline and not (os.path.exists(upload) and os.path.getsize(upload) >= len(payload)):
            s.pump(0.1)
        s.send(b"\r", line=True)
        expect(s, "-> ")
        with open(upload, "rb") as f:
            assert f.read() == payload[::-1], "the upload arrived changed"
        s.send(b"bye\r", line=True)
        assert s.wait(10) == 0
        print("ok")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
