#!/usr/bin/env python3
"""KVRTAB driven as a sysop would drive it: on a pseudo-terminal, with the
keys a terminal sends, against a driver file made here."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

KVRTAB = os.path.abspath(sys.argv[1])

MARKERS = [b"IRQMASK>", b"IRQINT>", b"PORTADDR>", b"SHRMASK>", b"SHRPORT>", b"IRQPORT>"]
VALUES = [
    [0x10, 0x08] * 8,
    [0x0C, 0x0B] * 8,
    [0x3F8, 0x2F8, 0x3E8, 0x2E8] * 4,
    [0x00] * 16,
    [0x0000] * 16,
    [0x20] * 15 + [0xA0],
]
PATCH_HEADER = b"KVRTAB Patch Table\x1a\x17\n"

F9, F10, ESC = b"\x1b[20~", b"\x1b[21~", b"\x1b"
DOWN, UP, TAB, HOME = b"\x1b[B", b"\x1b[A", b"\t", b"\x1b[H"

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def driver(version=170, suffix=b"b", markers=MARKERS, signature=True):
    """A driver image: code, the FOSSIL signature with version bytes, and
    the six tables behind their markers. The table before IRQINT> ends in
    the letter I, which a search that restarts after a mismatch misses."""
    d = bytearray(b"\xe9\x10\x00" + b"KVR FOSSIL driver\x00" * 40)
    if signature:
        d += b"\x54\x19\x1b" + bytes([version, 0, 0]) + suffix + b"\x00" * 9
    for m, v in zip(markers, VALUES):
        d += b"\x90" * 6 + b"I" + m + struct.pack("<16H", *v)
    d += b"\xcd\x21" * 700
    return bytes(d)


def table_offset(data, index):
    return data.index(MARKERS[index]) + len(MARKERS[index])


class Session:
    """KVRTAB on a 80x25 pseudo-terminal in directory cwd."""

    def __init__(self, cwd, args=(), env=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        e = dict(os.environ, TERM="xterm", LANG="C.UTF-8", PATH=cwd + "/nobin")
        e.pop("VIDEO", None)
        e.update(env or {})
        self.proc = subprocess.Popen([KVRTAB, *args], cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=slave, env=e, start_new_session=True)
        self.slave = slave   # kept to see the terminal modes afterwards
        self.master = master
        self.out = b""

    def read_until(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.out and time.time() < end:
            r, _, _ = select.select([self.master], [], [], 0.1)
            if r:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                self.out += chunk
        return text in self.out

    def send(self, *keys):
        for k in keys:
            os.write(self.master, k)
            self.read_until(b"\x00never", timeout=0.12)

    def finish(self, timeout=10):
        """Waits for the program to end, reading what it writes meanwhile
        (a full terminal buffer would hold it up)."""
        end = time.time() + timeout
        rc = None
        while rc is None and time.time() < end:
            self.read_until(b"\x00never", timeout=0.1)
            rc = self.proc.poll()
        if rc is None:
            self.proc.kill()
            self.proc.wait()
        self.read_until(b"\x00never", timeout=0.2)
        # The terminal turns each line feed into CR LF.
        self.out = self.out.replace(b"\r\n", b"\n")
        self.lflag = termios.tcgetattr(self.slave)[3]
        os.close(self.master)
        os.close(self.slave)
        return rc


def run(cwd, *args, env=None):
    e = dict(os.environ, PATH=cwd + "/nobin")
    e.update(env or {})
    return subprocess.run([KVRTAB, *args], cwd=cwd, env=e, capture_output=True, timeout=20,
                          stdin=subprocess.DEVNULL)


def fresh_dir(image=None, name="KVR.COM"):
    d = tempfile.mkdtemp(prefix="kvrtab.")
    os.mkdir(d + "/nobin")
    if image is not None:
        with open(os.path.join(d, name), "wb") as f:
            f.write(image)
    return d


def read(path):
    with open(path, "rb") as f:
        return f.read()


def differing(a, b):
    return [i for i in range(max(len(a), len(b))) if a[i:i + 1] != b[i:i + 1]]


BANNER = b"KVRTAB: KVR FOSSIL Driver Patch Table Editor v1.70  [Use /H for help]\n"
HELP = (b"KVR.COM/SYS is searched for first in logged directory, then the current PATH\n"
        b"Usage:\n"
        b"\tKVRTAB [/H] [/C] [/M] [/P [patchfile]]\n\n"
        b"\t/H\tDisplays this help text\n"
        b"\t/C\tForces colour screen pallette\n"
        b"\t/M\tForces monochrome screen pallette\n"
        b"\t/S\tSearches for and patches KVR.SYS (device driver version)\n"
        b"\t/P\tUse previously generated patchfile (default is KVRTAB.PAT)\n"
        b"\n")


def test_command_line():
    image = driver()
    d = fresh_dir(image)
    for opt in ("/H", "-h", "/help"):
        r = run(d, opt)
        check(r.returncode == 0 and r.stdout == BANNER + HELP, f"{opt} prints the help and exits 0")
    for args in (["/X"], ["word"], ["/C", "-q"]):
        r = run(d, *args)
        check(r.returncode == 4, f"{args} exits 4")
        check(r.stderr == f"Unknown command line option '{args[-1]}'\n".encode(),
              f"{args} names the option: {r.stderr!r}")
    check(read(d + "/KVR.COM") == image, "options that fail leave the driver alone")

    r = run(fresh_dir(), "/C")
    check(r.returncode == 2 and r.stderr == b"Can't locate KVR.COM!\n", "no driver: exit 2")
    r = run(fresh_dir(image), "/S")
    check(r.returncode == 2 and r.stderr == b"Can't locate KVR.SYS!\n", "/S looks for KVR.SYS")

    nosig = driver(signature=False)
    d = fresh_dir(nosig)
    r = run(d)
    check(r.returncode == 250 and r.stdout.endswith(b"File invalid or corrupted!\n"),
          f"no signature: exit 250 ({r.returncode})")
    check(read(d + "/KVR.COM") == nosig, "no signature: driver unchanged")

    # A marker missing: the tables after it cannot be found; nothing written.
    broken = driver(markers=MARKERS[:4] + [b"SHRP0RT>"] + MARKERS[5:])
    d = fresh_dir(broken)
    r = run(d)
    check(r.returncode == 4 and r.stdout.endswith(b"\r\nUnable to locate patch table 'SHRPORT>'\n"),
          f"missing marker: exit 4 ({r.returncode}, {r.stdout!r})")
    check(read(d + "/KVR.COM") == broken, "missing marker: driver unchanged")

    # Driver found along PATH, and without regard to case.
    d = fresh_dir()
    os.mkdir(d + "/drv")
    with open(d + "/drv/kvr.com", "wb") as f:
        f.write(nosig)
    r = run(d, env={"PATH": "/nonexistent:" + d + "/drv"})
    check(r.returncode == 250, f"driver found on PATH as kvr.com ({r.returncode})")

    # Patch files that cannot be used.
    d = fresh_dir(image)
    r = run(d, "/P", "missing.pat")
    check(r.returncode == 2 and b"Can't find patch file 'missing.pat'\n" in r.stdout,
          "/P with a missing file: exit 2")
    with open(d + "/bad.pat", "wb") as f:
        f.write(b"KVRTAB Patch Tablx\x1a\x17\n" + bytes(192))
    r = run(d, "-pbad.pat")
    check(r.returncode == 5 and r.stderr == b" Patch file is invalid or corrupt\n",
          f"bad patch header: exit 5 ({r.returncode})")
    with open(d + "/short.pat", "wb") as f:
        f.write(PATCH_HEADER + bytes(100))
    r = run(d, "/P", "short.pat")
    check(r.returncode == 5, "patch file with short tables: exit 5")
    check(read(d + "/KVR.COM") == image, "bad patch files: driver unchanged")


def test_edit_and_save():
    image = driver()
    d = fresh_dir(image)
    s = Session(d)
    check(s.read_until(b" Modifying: KVR.COM "), "the form shows the target file")
    check(b"Searching: KVR.COM (Version 1.70b) ..." in s.out, "version with suffix")
    for text in (b" KVR Port Parameters Patch Table ", b"F10  Save", b"F9   Save with patch file",
                 b"Port 00", b"Port 15", b"03F8", b"02E8"):
        check(text in s.out, f"screen shows {text!r}")
    # Port 01, IO Base Address (4th field of the row): 2F8 becomes 3E8.
    s.send(DOWN, TAB, TAB, TAB, b"3E8", F10)
    rc = s.finish()
    check(rc == 0, f"F10 exits 0 ({rc})")
    check(b"Saving ..." in s.out and b"\rChanges to KVR.COM saved.\n" in s.out, "saved message")
    after = read(d + "/KVR.COM")
    off = table_offset(image, 2) + 2
    check(differing(image, after) == [off, off + 1], f"exactly the two bytes changed: {differing(image, after)}")
    check(after[off:off + 2] == b"\xe8\x03", "3E8 stored as 03E8h")
    check(b"\x1b[?1049l" in s.out, "the form's screen is left")
    check(s.lflag & termios.ICANON and s.lflag & termios.ECHO, "the terminal modes are restored")
    check(not os.path.exists(d + "/KVRTAB.PAT"), "F10 writes no patch file")

    # "1X": the editor takes no X, the field holds 1. Up from port 00 wraps
    # to port 15 (IRQ Vect again); End and Backspace edit inside a field.
    d = fresh_dir(image)
    s = Session(d)
    s.read_until(b" Modifying: ")
    s.send(TAB, b"1X", UP, b"\x1b[F", b"\x7f", b"5", F10)
    s.finish()
    after = read(d + "/KVR.COM")
    vect0 = table_offset(image, 1)
    vect15 = table_offset(image, 1) + 30
    check(after[vect0:vect0 + 2] == b"\x01\x00", f"1X stores 1h: {after[vect0:vect0+2]!r}")
    check(after[vect15:vect15 + 2] == b"\x05\x00", f"edited IRQ Vect of port 15: {after[vect15:vect15+2]!r}")
    check(len(differing(image, after)) == 2, "only the two edited words changed")

    # Esc leaves without saving.
    d = fresh_dir(image)
    s = Session(d, ["/M"])
    s.read_until(b" Modifying: ")
    s.send(b"FF")
    s.send(ESC)
    time.sleep(0.2)
    rc = s.finish()
    check(rc == 0 and b"\rChanges to KVR.COM aborted.\n" in s.out, "Esc aborts")
    check(read(d + "/KVR.COM") == image, "Esc leaves the driver unchanged")


def test_patch_file_round_trip():
    image = driver()
    d = fresh_dir(image)
    s = Session(d, ["/C"], env={"VIDEO": "fast"})
    s.read_until(b" Modifying: ")
    # Port 02: 8259 Port (3rd field) becomes A0.
    s.send(DOWN, DOWN, TAB, TAB, b"a0", F9)
    rc = s.finish()
    check(rc == 0 and b"Changes to KVR.COM saved." in s.out, "F9 saves")
    edited = read(d + "/KVR.COM")
    pat = read(d + "/KVRTAB.PAT")
    check(pat.startswith(PATCH_HEADER) and len(pat) == len(PATCH_HEADER) + 192, "patch file layout")
    expected = b"".join(edited[table_offset(edited, i):table_offset(edited, i) + 32] for i in range(6))
    check(pat[len(PATCH_HEADER):] == expected, "patch file holds the six tables in order")

    # Another copy of the driver takes the values from the patch file.
    for args in (["/P"], ["-p"], ["/PKVRTAB.PAT"], ["/p", "KVRTAB.PAT"]):
        d2 = fresh_dir(image)
        with open(d2 + "/KVRTAB.PAT", "wb") as f:
            f.write(pat)
        s = Session(d2, args)
        check(s.read_until(b" Modifying: "), f"{args}: form shown")
        check(b"Using: KVR.COM (Version 1.70b)\r\n" in s.out and
              b"Reading patch file: KVRTAB.PAT ..." in s.out, f"{args}: reads the patch file")
        s.send(F10)
        s.finish()
        check(read(d2 + "/KVR.COM") == edited, f"{args}: patch file applied")


def test_signal_restores_terminal():
    image = driver()
    d = fresh_dir(image)
    s = Session(d)
    s.read_until(b" Modifying: ")
    s.send(b"77")
    os.kill(s.proc.pid, signal.SIGTERM)
    rc = s.finish()
    check(rc == -signal.SIGTERM, f"SIGTERM ends the program ({rc})")
    check(s.out.rstrip().endswith(b"\x1b[?1049l"), "SIGTERM leaves the form's screen")
    check(s.lflag & termios.ICANON and s.lflag & termios.ECHO, "SIGTERM restores the terminal modes")
    check(read(d + "/KVR.COM") == image, "SIGTERM writes nothing")


test_command_line()
test_edit_and_save()
test_patch_file_round_trip()
test_signal_restores_terminal()
if failures:
    print(f"kvrtab: {len(failures)} checks failed")
    sys.exit(1)
print("kvrtab: all checks passed")
