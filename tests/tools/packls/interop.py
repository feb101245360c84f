#!/usr/bin/env python3
"""packls against archives made by the real tools (zip, GNU tar, arc) and
LZH archives of header levels 0, 1 and 2 made by an LHA creator (checked in
under fixtures/): names, lengths, sizes, methods, dates and times must
agree with what unzip, tar, arc and lha list."""
import os
import re
import shutil
import subprocess

from harness import ENV, FIXTURES, PACKLS, check, run_steps


def sh(cmd, cwd, stdin=None):
    r = subprocess.run(cmd, cwd=cwd, env=ENV, capture_output=True, shell=isinstance(cmd, str),
                       input=stdin, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd}: {r.stderr.decode(errors='replace')}")
    return r.stdout.decode(errors="replace")


def packls(cwd, *names):
    r = subprocess.run([PACKLS, *names], cwd=cwd, env=ENV, capture_output=True, timeout=60)
    check(r.returncode == 0, f"packls {names} exits 0 ({r.returncode})")
    return r.stdout.decode(errors="replace")


# One entry line of ARC, ZIP, ZOO, LZH: "%-12s  %8ld %10s%8ld   %3d%%  %8s  %6s".
ENTRY = re.compile(r"^(.+?) {2,}(\d+) (.{10}) *(\d+)   +(-?\d+)%  (.{8})  (.{6})$")
TOTAL = re.compile(r"^Total +(\d+) +(\d+)  \t +(\d+) +(-?\d+)%$")


def entries(listing):
    out = []
    for line in listing.splitlines():
        m = ENTRY.match(line)
        if m:
            out.append({"name": m[1], "length": int(m[2]), "method": m[3].strip(),
                        "size": int(m[4]), "ratio": int(m[5]), "date": m[6], "time": m[7].strip()})
    return out


def totals(listing):
    for line in listing.splitlines():
        m = TOTAL.match(line)
        if m:
            return tuple(int(x) for x in m.groups())
    return None


def make_tree(top):
    """Files with known contents and times: one from 1992, the rest from
    2024, an empty one, one in a subdirectory and one with a long name."""
    os.makedirs(os.path.join(top, "docs"))
    files = {
        "readme.txt": b"kobble file area\r\n",
        "numbers.txt": "".join(f"{i}\n" for i in range(1, 3001)).encode(),
        "empty.dat": b"",
        "docs/manual.txt": b"".join(b"line %d of the manual\n" % i for i in range(200)),
        "random.bin": bytes((i * 7919 + 13) % 251 for i in range(5000)),
    }
    for name, data in files.items():
        with open(os.path.join(top, name), "wb") as f:
            f.write(data)
        os.utime(os.path.join(top, name), (724498200, 1709634000))   # 2024-03-05 10:20 UTC
    os.utime(os.path.join(top, "readme.txt"), (724498200, 724498200))   # 1992-12-16 09:30 UTC
    return files


def dos_date(y, mo, d):
    return f"{mo:02d}-{d:02d}-{y % 100:02d}"


# ---- ZIP ------------------------------------------------------------------

def unzip_list(cwd, archive):
    """(name, length, size, method, date, time) from unzip -v."""
    rows = []
    for line in sh(["unzip", "-v", archive], cwd).splitlines():
        m = re.match(r"^ *(\d+)  (\S+) +(\d+) +-?\d+% (\d{4})-(\d\d)-(\d\d) (\d\d:\d\d) [0-9a-f]{8}  (.*)$", line)
        if m:
            rows.append((m[8], int(m[1]), int(m[3]), m[2],
                         dos_date(int(m[4]), int(m[5]), int(m[6])), m[7]))
    return rows


def test_zip(top):
    sh("zip -q -0 stored.zip readme.txt numbers.txt empty.dat docs/manual.txt", top)
    sh("zip -q -9 deflated.zip readme.txt numbers.txt empty.dat docs/manual.txt random.bin", top)
    # Sizes after the data (flag bit 3), as zip writes when told to stream.
    sh("zip -q -fd descriptors.zip readme.txt numbers.txt docs/manual.txt", top)
    # Written to a pipe: data descriptors with Zip64 sizes.
    sh("cat numbers.txt | zip -q - - | cat > piped.zip", top)
    sh("zip -q - readme.txt numbers.txt | cat > piped2.zip", top)
    methods = {"Stored": "Stored", "Defl:X": "Deflated", "Defl:N": "Deflated", "Defl:F": "Deflated"}
    for archive in ("stored.zip", "deflated.zip", "descriptors.zip", "piped.zip", "piped2.zip"):
        out = packls(top, archive)
        check(out.startswith(f"\nZIP Contents of {archive}\n\n"), f"{archive}: heading")
        got = [(e["name"], e["length"], e["size"], e["method"], e["date"], e["time"]) for e in entries(out)]
        want = [(n, l, s, methods.get(m, m), d, t) for n, l, s, m, d, t in unzip_list(top, archive)]
        check(got == want, f"{archive}: entries agree with unzip -v\n  packls {got}\n  unzip  {want}")
        check(totals(out) is not None and totals(out)[:3] == (len(want), sum(w[1] for w in want), sum(w[2] for w in want)),
              f"{archive}: totals {totals(out)}")
        check("Error" not in out and "prematurely" not in out, f"{archive}: no error")


# ---- TAR ------------------------------------------------------------------

def tar_list(cwd, archive):
    rows = []
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    for line in sh(["tar", "tvf", archive], cwd).splitlines():
        m = re.match(r"^(\S{10}) \S+ +(\d+) (\d{4})-(\d\d)-(\d\d) (\d\d:\d\d) (.*)$", line)
        if m:
            date = f"{int(m[5]):2d}-{months[int(m[4]) - 1]}-{int(m[3]) % 100:02d}"
            rows.append((m[1], int(m[2]), date, m[6], m[7]))
    return rows


def test_tar(top):
    deep = "docs/" + "a-rather-long-directory-name-for-testing/" * 2
    os.makedirs(os.path.join(top, deep))
    long_file = deep + "and-a-file-name-that-is-itself-quite-long-too.txt"
    with open(os.path.join(top, long_file), "wb") as f:
        f.write(b"x" * 1234)
    check(len(long_file) > 100, "the long name is longer than a tar name field")
    files = "readme.txt numbers.txt empty.dat docs random.bin"
    sh(f"tar cf gnu.tar {files}", top)
    sh(f"tar --format=ustar -cf ustar.tar {files}", top)
    sh(f"tar --format=pax -cf pax.tar {files}", top)
    sh(f"tar --format=v7 -cf v7.tar readme.txt numbers.txt", top)
    for archive in ("gnu.tar", "ustar.tar", "pax.tar", "v7.tar"):
        out = packls(top, archive)
        got = []
        for line in out.splitlines():
            m = re.match(r"^(\S{10})    +(\d+)   (.{9})   (\d\d:\d\d)   (.*)$", line)
            if m:
                got.append((m[1], int(m[2]), m[3], m[4], m[5]))
        want = tar_list(top, archive)
        check(got == want, f"{archive}: entries agree with tar tvf\n  packls {got}\n  tar    {want}")
        if archive != "v7.tar":
            check(any(g[4] == long_file for g in got), f"{archive}: the long name is shown whole")
        total = sum(w[1] for w in want)
        check(f"Total {len(want):6d}  {total:8d}  \t {total:8d}" in out, f"{archive}: totals")
        check(not out.startswith("\n"), f"{archive}: no heading")


# ---- ARC ------------------------------------------------------------------

def test_arc(top):
    sh("arc aq test.arc readme.txt numbers.txt empty.dat random.bin", top)
    want = []
    for line in sh(["arc", "v", "test.arc"], top).splitlines():
        m = re.match(r"^(\S+) +(\d+) +(\S+) +(-?\d+%|---) +(\d+) +\d+ \w{3} \d\d", line)
        if m:
            ratio = 0 if m[4] == "---" else int(m[4][:-1])
            want.append((m[1].lower(), int(m[2]), int(m[5]), ratio))
    out = packls(top, "test.arc")
    got = [(e["name"].lower(), e["length"], e["size"], e["ratio"]) for e in entries(out)]
    check(got == want, f"test.arc: entries agree with arc v\n  packls {got}\n  arc    {want}")
    check(len(got) == 4, "test.arc: all four entries")
    es = entries(out)
    check(all(e["date"] in ("12-16-92", "03-05-24") for e in es), f"test.arc: dates {[e['date'] for e in es]}")


# ---- LZH ------------------------------------------------------------------

def test_lzh(top):
    for level in (0, 1, 2):
        archive = f"level{level}.lzh"
        shutil.copy(os.path.join(FIXTURES, archive), top)
        with open(os.path.join(top, archive), "rb") as f:
            data = f.read()
        check(data[20] == level, f"{archive} has headers of level {level}")
        sh(["lha", "t", archive], top)
        want = []
        for line in sh(["lha", "v", archive], top).splitlines():
            t = line.split()
            if len(t) >= 9 and t[-6].startswith("-l"):
                want.append((t[-1], int(t[-8]), int(t[-9]), t[-6][3]))
        out = packls(top, archive)
        got = [(e["name"], e["length"], e["size"],
                {"Stored": "0", "LZ-Ari-5": "5"}.get(e["method"], "?")) for e in entries(out)]
        check(got == want, f"{archive}: entries agree with lha v\n  packls {got}\n  lha    {want}")
        es = entries(out)
        check([(e["date"], e["time"]) for e in es] ==
              [("12-16-92", "09:30"), ("03-05-24", "10:20"), ("03-05-24", "10:20")],
              f"{archive}: DOS dates and times {[(e['date'], e['time']) for e in es]}")
        check(totals(out) == (3, 9102, 3372, 63), f"{archive}: totals {totals(out)}")


run_steps("packls interop", [make_tree, test_zip, test_tar, test_arc, test_lzh])
