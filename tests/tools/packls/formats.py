#!/usr/bin/env python3
"""packls on archives built byte by byte: the exact lines of each format,
the choice of format by name, wildcards, the device refusal, the error
messages of damaged archives, and no crash or hang on any damage."""
import io
import os
import random
import struct
import subprocess
import tarfile
import zipfile

from harness import ENV, FIXTURES, PACKLS, check, run_steps


def run(cwd, *args, timeout=60):
    r = subprocess.run([PACKLS, *args], cwd=cwd, env=ENV, capture_output=True, timeout=timeout)
    return r.returncode, r.stdout.decode("latin-1")


def expect(cwd, args, want, what, code=0):
    rc, out = run(cwd, *args)
    check(rc == code, f"{what}: exit {rc}, wanted {code}")
    check(out == want, f"{what}: output differs\n--- got ---\n{out}--- wanted ---\n{want}")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# 16-Dec-92 09:30 as DOS words.
DATE92 = (12 << 9) | (12 << 5) | 16
TIME0930 = (9 << 11) | (30 << 5)
# 05-Mar-24 10:20 (a year past 1999 still shows two digits).
DATE24 = (44 << 9) | (3 << 5) | 5
TIME1020 = (10 << 11) | (20 << 5)

HEAD = ("Filename        Length   Method     Size   Ratio    Date     Time\n"
        "--------        ------   ------    ------  -----    ----     ----\n")
TOTAL_RULE = "----\t\t------\t\t   ------  -----\n"


def heading(fmt, name):
    return f"\n{fmt} Contents of {name}\n\n" + HEAD


# ---- ARC --------------------------------------------------------------------

def arc_entry(name, method, packed, length, date=DATE92, time=TIME0930, data=None):
    n = name.encode().ljust(13, b"\0")
    if method == 1:   # the first ARC format: no length field
        h = struct.pack("<BB13sIHHH", 0x1A, 1, n, packed, date, time, 0)
    else:
        h = struct.pack("<BB13sIHHHI", 0x1A, method, n, packed, date, time, 0, length)
    return h + (data if data is not None else bytes(packed))


def test_arc(d):
    arc = (arc_entry("BIG.TXT", 8, 600, 1000) + arc_entry("EMPTY.TXT", 2, 0, 0) +
           arc_entry("OLD.TXT", 1, 10, 10, DATE24, TIME1020) + arc_entry("SQ.TXT", 9, 50, 200) + b"\x1a\x00")
    write(d + "/t.arc", arc)
    expect(d, ["t.arc"], heading("ARC", "t.arc") +
           "BIG.TXT           1000  Crunched      600    40%  12-16-92   09:30\n"
           "EMPTY.TXT            0   Stored         0     0%  12-16-92   09:30\n"
           "OLD.TXT             10     --          10     0%  03-05-24   10:20\n"
           "SQ.TXT             200  Squashed       50    75%  12-16-92   09:30\n"
           + TOTAL_RULE +
           "Total      4      1210  \t      660    46%\n", "ARC listing")
    # Each method code has its name; 11 and 12 are known but unnamed.
    names = {3: "  Packed  ", 4: " Squeezed ", 5: " Crunched ", 10: "  Crushed ", 11: " Unknown  ", 12: " Unknown  "}
    write(d + "/m.arc", b"".join(arc_entry(f"M{m}", m, 1, 1) for m in names) + b"\x1a\x00")
    rc, out = run(d, "m.arc")
    for m, name in names.items():
        check(f"M{m}{' ' * (12 - len(str(m)) - 1)}         1 {name}       1" in out, f"ARC method {m} is {name!r}")
    # Damage: a header without the marker byte, a method above 12, and
    # data running past the end of the file.
    for what, data in (("bad marker", arc_entry("A", 2, 1, 1) + b"\x1b\x02" + bytes(40)),
                       ("method 13", arc_entry("A", 2, 1, 1) + arc_entry("B", 13, 1, 1)),
                       ("past the end", arc_entry("A", 2, 1, 1) + arc_entry("B", 2, 5000, 5000)[:60])):
        write(d + "/bad.arc", data)
        rc, out = run(d, "bad.arc")
        check(rc == 0 and out.endswith("Error in ARC archive\n") and "Total" not in out, f"ARC {what}: {out!r}")


# ---- ZOO --------------------------------------------------------------------

ZOO_TAG = 0xFDC4A7DC


def zoo_entry(next_, offset, method, length, packed, name, date=DATE92, time=TIME0930):
    e = struct.pack("<IBBIIHHHIIBBBBIH13s", ZOO_TAG, 1, method, next_, offset, date, time, 0,
                    length, packed, 2, 0, 0, 0, 0, 0, name.encode())
    return e.ljust(56, b"\0")


def zoo_archive(entries, backwards=False):
    """entries: (name, method, length, packed). Directory entry, data,
    directory entry, data, ..., and the closing empty entry."""
    out = bytearray(b"ZOO 2.10 Archive.\x1a\0\0" + struct.pack("<IIiBB", ZOO_TAG, 34, -34, 2, 0))
    pos = 34
    starts = []
    for name, method, length, packed in entries:
        starts.append(pos)
        nxt = pos + 56 + packed
        if backwards and len(starts) == len(entries):
            nxt = starts[0]
        out += zoo_entry(nxt, pos + 56, method, length, packed, name) + bytes(packed)
        pos = nxt
    out += zoo_entry(0, 0, 0, 0, 0, "")
    return bytes(out)


def test_zoo(d):
    write(d + "/t.zoo", zoo_archive([("READ.ME", 0, 50, 50), ("PROGRAM.EXE", 1, 300, 100), ("X.DAT", 2, 8, 4)]))
    expect(d, ["t.zoo"], heading("ZOO", "t.zoo") +
           "READ.ME             50   Stored        50     0%  12-16-92   09:30\n"
           "PROGRAM.EXE        300  LZ-Welch      100    67%  12-16-92   09:30\n"
           "X.DAT                8  Unknown         4    50%  12-16-92   09:30\n"
           + TOTAL_RULE +
           "Total      3       358  \t      154    57%\n", "ZOO listing")
    write(d + "/empty.zoo", zoo_archive([]))
    expect(d, ["empty.zoo"],
           heading("ZOO", "empty.zoo") + TOTAL_RULE + "Total      0         0  \t        0   100%\n",
           "empty ZOO: totals of 100%")
    # A chain that points back (here: the last entry to the first) would
    # list for ever; it ends the listing with the error.
    write(d + "/loop.zoo", zoo_archive([("A", 0, 5, 5), ("B", 0, 5, 5)], backwards=True))
    rc, out = run(d, "loop.zoo", timeout=10)
    check(rc == 0 and out.endswith("Error in ZOO archive\n") and "Total" not in out, f"ZOO loop: {out!r}")
    write(d + "/not.zoo", b"ZOO 2.10 Archive.\x1a\0\0" + bytes(20))
    expect(d, ["not.zoo"], heading("ZOO", "not.zoo") + "Not a Zoo archive\n", "not a ZOO")
    bad = bytearray(zoo_archive([("A", 0, 5, 5), ("B", 0, 5, 5)]))
    bad[34 + 56 + 5] ^= 0xFF   # the second entry's tag
    write(d + "/tag.zoo", bytes(bad))
    rc, out = run(d, "tag.zoo")
    check(out.endswith("Error in ZOO archive\n") and out.count("   Stored  ") == 1, f"ZOO bad tag: {out!r}")


# ---- SIT --------------------------------------------------------------------

def sit_entry(name, ftype, creator, rmethod, dmethod, rlen, dlen, rpacked, dpacked):
    n = name.encode("latin-1")
    h = struct.pack(">BBB63s4s4sHIIIIIIHH6sH", rmethod, dmethod, len(n), n, ftype, creator, 0,
                    0, 0, rlen, dlen, rpacked, dpacked, 0, 0, b"", 0)
    assert len(h) == 112
    return h + bytes(rpacked + dpacked)


def sit_archive(entries, count=None, macbinary=True):
    body = b"".join(entries)
    head = b"SIT!" + struct.pack(">HI", len(entries) if count is None else count, 22 + len(body)) + b"rLau\x02"
    return (bytes(128) if macbinary else b"") + head.ljust(22, b"\0") + body


SIT_HEAD = ("Filename              File/Type   Length   Method    Size \n"
            "--------------------  ---------   ------   ------   ------\n")


def test_sit(d):
    entries = [sit_entry("Read Me\x01", b"TEXT", b"ttxt", 2, 0, 100, 200, 60, 200),
               sit_entry("Pictures", b"\0\0\0\0", b"\0\0\0\0", 32, 32, 0, 0, 0, 0),
               sit_entry("Photo", b"PICT", b"8BIM", 0, 3, 0, 1000, 0, 700),
               sit_entry("Pictures", b"\0\0\0\0", b"\0\0\0\0", 33, 33, 0, 0, 0, 0)]
    want = ("\nSTUFFIT Contents of t.sit\n\n" + SIT_HEAD +
            "Read Me$              TEXT ttxt      260  LZW Comp     300\n"
            "Pictures              $$$$ $$$$        0  < Fol >        0\n"
            "Photo                 PICT 8BIM      700  Huffman     1000\n"
            "Pictures              $$$$ $$$$        0  < End >        0\n"
            "--------------------              ------            ------\n"
            "Total      4" + " " * 24 + "1300" + " " * 15 + "960    73%\n")
    write(d + "/t.sit", sit_archive(entries))
    expect(d, ["t.sit"], want, "SIT listing")
    # Moved off the Mac without its MacBinary header.
    write(d + "/t.sit", sit_archive(entries, macbinary=False))
    expect(d, ["t.sit"], want, "SIT without MacBinary header")
    write(d + "/no.sit", bytes(128) + b"SIT!" + bytes(30))
    expect(d, ["no.sit"], "\nSTUFFIT Contents of no.sit\n\n" + SIT_HEAD + "Not a STUFFIT archive\n", "not a SIT")
    bad = bytearray(sit_archive(entries[:1]))
    bad[128 + 22 + 2] = 64   # name length above 63
    write(d + "/bad.sit", bytes(bad))
    rc, out = run(d, "bad.sit")
    check(out.endswith("Error in STUFFIT archive\n") and "Total" not in out, f"SIT long name: {out!r}")


# ---- ZIP --------------------------------------------------------------------

def zip_local(name, method, packed, length, data=None, flags=0):
    n = name.encode()
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, TIME0930, DATE92, 0, packed,
                       length, len(n), 0) + n + (data if data is not None else bytes(packed))


def test_zip(d):
    methods = {0: "  Stored  ", 1: "  Shrunk  ", 2: "Reduced 1 ", 5: "Reduced 4 ", 6: " Imploded ",
               7: " Unknown  ", 8: " Deflated "}
    body = b"".join(zip_local(f"m{m}.bin", m, 10, 40) for m in methods)
    write(d + "/m.zip", body + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, len(body), 0))
    expect(d, ["m.zip"], heading("ZIP", "m.zip") + "".join(
        f"m{m}.bin              40 {name}      10    75%  12-16-92   09:30\n" for m, name in methods.items())
        + TOTAL_RULE + "Total      7       280  \t       70    75%\n", "ZIP method names")

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(zipfile.ZipInfo("a.txt", (1992, 12, 16, 9, 30, 0)), b"a" * 100)
        z.writestr(zipfile.ZipInfo("b.txt", (1992, 12, 16, 9, 30, 0)), b"b" * 50)
    good = buf.getvalue()
    cd = good.index(b"PK\x01\x02")
    lines = heading("ZIP", "bad.zip") + \
        "a.txt              100   Stored       100     0%  12-16-92   09:30\n" \
        "b.txt               50   Stored        50     0%  12-16-92   09:30\n"
    # An unknown signature before the end record: the error, no totals.
    write(d + "/bad.zip", good[:cd] + b"PK\x09\x09" + good[cd:])
    expect(d, ["bad.zip"], lines + "Error in ZIP archive\n", "ZIP unknown signature")
    write(d + "/bad.zip", good[:cd + 10])
    expect(d, ["bad.zip"], lines + "ZIP file ends prematurely\n", "ZIP cut short")
    # Written as a stream (sizes after the data) and cut before the central
    # directory: the sizes cannot be known.
    stream = io.BytesIO()

    class Unseekable(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            return stream.write(b)

    with zipfile.ZipFile(Unseekable(), "w") as z:
        z.writestr("s.txt", b"s" * 300)
    data = stream.getvalue()
    write(d + "/bad.zip", data)
    rc, out = run(d, "bad.zip")
    check("s.txt              300   Stored       300" in out and "Total      1" in out, f"ZIP streamed: {out!r}")
    write(d + "/bad.zip", data[:data.index(b"PK\x01\x02")])
    rc, out = run(d, "bad.zip")
    check(out.endswith("Error in ZIP archive\n") and "s.txt" not in out, f"ZIP streamed, no directory: {out!r}")


# ---- LZH --------------------------------------------------------------------

def test_lzh(d):
    with open(os.path.join(FIXTURES, "level0.lzh"), "rb") as f:
        level0 = f.read()
    with open(os.path.join(FIXTURES, "level2.lzh"), "rb") as f:
        level2 = f.read()
    check(level0[-1] == 0, "the fixture ends with the closing 0 byte")
    want = heading("LZH", "pad.lzh") + \
        "readme.txt          18   Stored        18     0%  12-16-92   09:30\n" \
        "numbers.txt       6393  LZ-Ari-5     3173    51%  03-05-24   10:20\n" \
        "docs/manual.txt      2691  LZ-Ari-5      181    94%  03-05-24   10:20\n" \
        + TOTAL_RULE + "Total      3      9102  \t     3372    63%\n"
    # Padding of 1Ah (an XMODEM transfer) after the last entry, with and
    # without the closing 0 byte.
    for what, data in (("1Ah padding", level0[:-1] + b"\x1a" * 128),
                       ("0 byte and 1Ah padding", level0 + b"\x1a" * 127),
                       ("level 2, 1Ah padding", level2[:-1] + b"\x1a" * 100)):
        write(d + "/pad.lzh", data)
        expect(d, ["pad.lzh"], want, f"LZH {what}")
    first = 2 + level0[0] + struct.unpack("<I", level0[7:11])[0]
    bad = bytearray(level0)
    bad[first + 3] = ord("z")
    write(d + "/bad.lzh", bytes(bad))
    rc, out = run(d, "bad.lzh")
    check(out.endswith("readme.txt          18   Stored        18     0%  12-16-92   09:30\n0=2D 1=7A 2=68 3=35\n"),
          f"LZH without -l: {out!r}")
    for what, data in (("header length 0 then data", level0[:first] + b"\x00" + level0[first:]),
                       ("size past the end", level0[:first + 200])):
        write(d + "/bad.lzh", data)
        rc, out = run(d, "bad.lzh", timeout=10)
        check(rc == 0 and out.endswith("Error in LZH archive\n") and "Total" not in out, f"LZH {what}: {out!r}")


# ---- TAR --------------------------------------------------------------------

def tar_header(name, size, mode=0o644, mtime=724498200, typeflag=b"0", size_field=None):
    h = bytearray(512)
    h[0:len(name)] = name.encode()
    h[100:108] = b"%07o\0" % mode
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = size_field if size_field is not None else b"%011o\0" % size
    h[136:148] = b"%011o\0" % mtime
    h[156:157] = typeflag
    h[148:156] = b"        "
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def test_tar(d):
    t = (tar_header("old/", 0, mode=0o40755, typeflag=b"\0") + tar_header("old/file.txt", 700) + bytes(1024)
         + bytes(1024))
    write(d + "/t.tar", t)
    expect(d, ["t.tar"],
           "drwxr-xr-x          0   16-Dec-92   09:30   old/\n"
           "-rw-r--r--        700   16-Dec-92   09:30   old/file.txt\n"
           + TOTAL_RULE + "Total      2       700  \t      700     0%\n", "TAR listing (mode bit 4000h)")
    for what, data in (("garbage size", tar_header("a", 0, size_field=b"12x4\0\0\0\0\0\0\0\0") + bytes(1024)),
                       ("size past the end", tar_header("a", 100000) + bytes(2048)),
                       ("bad checksum", tar_header("a", 1)[:148] + b"0000000\0" + bytes(360) + bytes(1536))):
        write(d + "/bad.tar", data)
        rc, out = run(d, "bad.tar", timeout=10)
        check(rc == 0 and out == "Error in TAR archive\n", f"TAR {what}: {out!r}")


# ---- names, patterns, devices -------------------------------------------------

def test_names(d):
    n = os.path.join(d, "names")
    os.mkdir(n)
    arc = arc_entry("A", 2, 1, 1) + b"\x1a\x00"
    zip_end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
    for name, data in (("arch.arc", arc), ("arch.zip", zip_end), ("ARCHIVE.ZIP.OLD", zip_end),
                       ("x.TAR.Z", b"\x1f\x9d"), ("notes.txt", b"hi")):
        write(os.path.join(n, name), data)
    os.mkdir(os.path.join(n, "dir.zip"))
    empty_zip = TOTAL_RULE + "Total      0         0  \t        0   100%\n"
    arc_list = heading("ARC", "arch.arc") + "A                    1   Stored         1     0%  12-16-92   09:30\n" \
        + TOTAL_RULE + "Total      1         1  \t        1     0%\n"
    # A name without a dot is searched as NAME.*; matches come in order.
    expect(n, ["arch"], arc_list + heading("ZIP", "arch.zip") + empty_zip, "arch finds arch.*")
    expect(n, ["nothing"], "packls: File not found, nothing.*\n", "no match")
    expect(n, ["ARCH.ZIP"], heading("ZIP", "arch.zip") + empty_zip, "names match without regard to case")
    expect(n, ["*.zip"], heading("ZIP", "arch.zip") + empty_zip, "wildcards skip directories")
    expect(n, ["archive.zip.old"], heading("ZIP", "ARCHIVE.ZIP.OLD") + empty_zip, ".zip anywhere in the name")
    expect(n, ["x.TAR.Z"], "\nx.TAR.Z: Cannot list .tar.Z files\n", ".tar.Z refused")
    expect(n, ["notes.txt"], "\nnotes.txt: Not an archive file\n", "not an archive")
    expect(d, ["names\\arch.arc"], heading("ARC", "names/arch.arc") + arc_list.split("\n", 5)[5],
           "a backslash separates directories")
    rc, out = run(n, "arch.arc", "/dev/null", "arch.zip")
    check(rc == 2 and out == arc_list + "Access denied\n", f"a device ends the program: {rc} {out!r}")
    rc, out = run(n, "null")
    check(rc == 2 and out == "Access denied\n", f"a bare device name: {rc} {out!r}")
    rc, out = run(n)
    check(rc == 1 and out.startswith("\nPACKLS / Lists archive directories\n\n"), "usage exits 1")
    for fmt in ("ARC", "LZH", "SIT", "TAR", "ZIP", "ZOO"):
        check(sum(line.split()[:1] == [fmt] for line in out.splitlines()) == 1, f"usage has a line for {fmt}")


# ---- sizes and times at the limits ---------------------------------------------

def zip64_local(name, length, packed):
    n = name.encode()
    extra = struct.pack("<HHQQ", 1, 16, length, packed)
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, TIME0930, DATE92, 0, 0xFFFFFFFF,
                       0xFFFFFFFF, len(n), len(extra)) + n + extra


def test_limits(d):
    """Sizes and times a crafted header can carry: every lister makes
    progress on every entry and ends."""
    # A packed size that wraps the position back onto the same header.
    wrap = zip64_local("loop", 1, (1 << 64) - (30 + 4 + 20))
    write(d + "/wrap.zip", wrap + bytes(64))
    rc, out = run(d, "wrap.zip", timeout=5)
    check(out == heading("ZIP", "wrap.zip") + "Error in ZIP archive\n", f"ZIP wrapping size: {out[:300]!r}")
    # Lengths near 2^62: the ratio and the totals stay within 64 bits.
    big = b"".join(zip64_local(f"big{i}", (1 << 62) + i, 0) for i in range(4))
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
    write(d + "/big.zip", big + end)
    rc, out = run(d, "big.zip", timeout=10)
    check(rc == 0 and out.count("4611686018427387904") == 1 and "Total      4" in out, f"ZIP huge lengths: {out!r}")
    # The latest time whose year still fits: base 256 in the mtime field.
    mtime = 67768036191676799
    h = bytearray(tar_header("late", 0))
    h[136:148] = b"\x80" + mtime.to_bytes(11, "big")
    h[148:156] = b"        "
    h[148:156] = b"%06o\0 " % sum(h)
    write(d + "/late.tar", bytes(h) + bytes(1024))
    rc, out = run(d, "late.tar", timeout=10)
    check(rc == 0 and "late" in out and "Total      1" in out, f"TAR last year: {rc} {out!r}")


# ---- damage of every kind ------------------------------------------------------

def test_damage(d):
    """Cut and scrambled archives of every format, all in one run: packls
    must list each (or report its error) and go on, without crashing or
    looping."""
    bases = {}
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(4):
            z.writestr(f"f{i}.txt", b"data %d " % i * 200)
    bases["zip"] = buf.getvalue()
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name in ("short.txt", "long/" + "n" * 150):
            info = tarfile.TarInfo(name)
            info.size = 700
            t.addfile(info, io.BytesIO(b"t" * 700))
    bases["tar"] = buf.getvalue()
    bases["arc"] = arc_entry("BIG.TXT", 8, 60, 100) + arc_entry("S.TXT", 2, 10, 10) + b"\x1a\x00"
    bases["zoo"] = zoo_archive([("A.TXT", 0, 30, 30), ("B.TXT", 1, 90, 40)])
    bases["sit"] = sit_archive([sit_entry("One", b"TEXT", b"ttxt", 0, 2, 0, 90, 0, 40),
                                sit_entry("Two", b"APPL", b"abcd", 2, 2, 50, 50, 30, 30)])
    for level in (0, 1, 2):
        with open(os.path.join(FIXTURES, f"level{level}.lzh"), "rb") as f:
            bases[f"l{level}.lzh"] = f.read()
    rnd = random.Random(1992)
    dd = os.path.join(d, "damage")
    os.mkdir(dd)
    names = []
    for key, data in bases.items():
        ext = key.split(".")[-1]
        stem = key.split(".")[0]
        variants = [data[:cut] for cut in range(0, len(data), max(1, len(data) // 25))]
        for _ in range(60):
            b = bytearray(data)
            for _ in range(rnd.randint(1, 6)):
                i = rnd.randrange(min(len(b), 700))
                b[i] = rnd.choice([0, 0x1A, 0xFF, 0x7F, rnd.randrange(256)])
            variants.append(bytes(b))
        for i, v in enumerate(variants):
            name = f"{stem}{i:03d}.{ext}"
            write(os.path.join(dd, name), v)
            names.append(name)
    rc, out = run(dd, *names, timeout=120)
    check(rc == 0, f"damaged archives: exit {rc}")
    check(out.count(" Contents of ") == sum(1 for n in names if not n.endswith(".tar")),
          "every damaged archive got its listing")


run_steps("packls formats", [test_arc, test_zoo, test_sit, test_zip, test_lzh, test_tar,
                              test_names, test_limits, test_damage])
