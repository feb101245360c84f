#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the sample
system and the test fixtures. Run it again after the fixtures change; the
seeds are checked in so that a run needs nothing but the build."""
import hashlib
import io
import os
import shutil
import struct
import sys
import tarfile
import zipfile

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
corpus = os.path.join(top, "fuzz", "corpus")
sample = os.path.join(top, "sample")


def seed(target, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


def sample_file(*parts):
    with open(os.path.join(sample, *parts), "rb") as f:
        return f.read()


def helpers(path, stop):
    """The functions of a test script, without running its tests."""
    src = open(path).read()
    scope = {"__file__": path, "__name__": "corpus"}
    saved = sys.argv
    sys.argv = [path, "/bin/true"]
    sys.path.insert(0, os.path.dirname(path))
    try:
        exec(compile(src[:src.index(stop)], path, "exec"), scope)
    finally:
        sys.argv = saved
        sys.path.pop(0)
    return scope


shutil.rmtree(corpus, ignore_errors=True)

seed("static_file", sample_file("static"))
seed("static_file", "kobble: /tmp/k\nnode: n\ntimes: 999999 -1 0\ncalls: 99999999999999999999\nexit: -9223372036854775808\n")
seed("forum_file", sample_file("system", "local"))
seed("forum_file", "FORUM /dir=/x /keep=-1\nalt.b.c /alias=q /group=1,2 /fast=99999999999\nbeta /dir=/srv/a.b/c /type=usenet\n")
for name in os.listdir(os.path.join(sample, "extern")):
    seed("extern_file", sample_file("extern", name))
seed("schedule", sample_file("system", "schedule"))
seed("schedule", "0 999999 * * * echo late\n59,23,31,11,6 x\n* * * * * echo every\n")
for forum in sorted(os.listdir(os.path.join(sample, "forums"))):
    d = os.path.join(sample, "forums", forum)
    for art in sorted(os.listdir(d))[:2] if os.path.isdir(d) else []:
        if os.path.isfile(os.path.join(d, art)):
            seed("message", sample_file("forums", forum, art))
seed("message", "Date: Wed Dec 16 09:30:26 1992\nFrom: a@b (C)\nSubject: x\n\nbody\n")
seed("password", sample_file("admin", "password"))
seed("password", sample_file("admin", "index"))
seed("system_data", sample_file("system", "data"))
seed("system_data", "9223372036854775807\n2147483647\nsomeone (Some One)\n")

# Archives of every format packls lists.
f = helpers(os.path.join(top, "tests", "tools", "packls", "formats.py"), "\nrun_steps(")
seed("packls", f["arc_entry"]("BIG.TXT", 8, 6, 10, data=b"x" * 6) + f["arc_entry"]("OLD", 1, 2, 2, data=b"ab") + b"\x1a\x00")
seed("packls", f["zoo_archive"]([("A.TXT", 0, 3, 3), ("B.TXT", 1, 9, 4)]))
seed("packls", f["sit_archive"]([f["sit_entry"]("One", b"TEXT", b"ttxt", 0, 2, 0, 9, 0, 4)]))
seed("packls", f["zip64_local"]("big", 1 << 62, 0) + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0))
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"a" * 100)
    z.writestr("dir/b.txt", b"b" * 50)
seed("packls", buf.getvalue())
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as t:
    for name in ("short.txt", "long/" + "n" * 120):
        info = tarfile.TarInfo(name)
        info.size = 5
        t.addfile(info, io.BytesIO(b"12345"))
seed("packls", buf.getvalue())
fixtures = os.path.join(top, "tests", "tools", "packls", "fixtures")
for name in sorted(os.listdir(fixtures)):
    if name.endswith(".lzh"):
        with open(os.path.join(fixtures, name), "rb") as fh:
            seed("packls", fh.read())

# spoolv: a command file, a NUL, its execution file.
seed("spoolv", "S D.alphaB0012 D.alphaX0012 fred - D.alphaB0012 0666\nS D.alphaC0012 X.alphaC0012 fred\n\0"
               "U fred junction\nF D.alphaX0012\nI D.alphaX0012\nC rmail bob@alpha\n")
seed("spoolv", "S report.txt ~/report.txt mary -")
seed("spoolv", "\n")

k = helpers(os.path.join(top, "tests", "tools", "kvrtab", "kvrtab_pty.py"), "\nclass ")
seed("kvrtab", k["driver"]())
seed("kvrtab", k["driver"](signature=False))
# signup: the script, a NUL, the caller's answers.
answers = "Mary Anne Quite\nmaryanne\nSeCrEt99\nMary\n555-1234\n\nn\nX\nab\nnobody\nquit\n"
seed("signup", sample_file("system", "signup") + b"\0" + answers.encode())
seed("signup", "*name\nLogin: ~\n*identity\n~\n*age\nAge: ~\n*confirm\nok? ~\n\0bob\nBob Bobson\n-9223372036854775808\n0\n12\ny\n")
seed("signup", "*print\nonly text\n~\n\0")
print("seeds written to", corpus)
