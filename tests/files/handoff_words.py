#!/usr/bin/env python3
"""Hostile words against every hand-off of the files section.

The programs at the end of each hand-off (sz, rz, the archive lister) are
stand-ins that record their argument vector. A recorded word counts as
data only after "--" (sz, rz) or, for the lister, which reads no options,
when it does not begin with "-". Two layers are tried:

- the whole road: a caller on the real kobble types each word at S, R, A
  and C, and downloads "*" from an area holding files named like options;
- the sample's protocol scripts and lister wrapper on their own, given
  each word (newlines and blanks included) as kobble could never type it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "session"))
import driver  # noqa: E402

build = os.environ["KOBBLE_BUILD"]
source = os.environ["KOBBLE_SOURCE"]
failures = []

WORDS = ["-ZU", "--help", "-oProxyCommand=x", "-s/tmp/x", "-Ifoo", "a b", "a\nb", "x;id", "$(id)", "`id`",
         "a|b", "a&b", "a>b", "'q'", "\"q\"", "- x", "plain.txt -ZU", "*"]
# What a caller can type on one line at a prompt that reads one.
TYPED = [w for w in WORDS if "\n" not in w]
# Names that can be files in an area.
FILE_NAMES = ["-ZU", "--help", "-oProxyCommand=x", "-Ifoo", "a b", "a\nb", "x;id", "$(id)", "- x", "plain.txt"]
PROTOCOL_OPTIONS = {"--xmodem", "--ymodem", "--zmodem", "--1k", "--binary", "--quiet", "--restricted", "--protect"}

RECORDER = """#!/bin/sh
f=$(mktemp "$HANDOFF_LOG/%s.XXXXXX")
printf '%%s\\0' "$@" > "$f"
%s
"""


def check(ok, what):
    if not ok:
        failures.append(what)


def recorders(where, log):
    os.makedirs(where, exist_ok=True)
    # rz for XMODEM writes the file it was named, so the upload completes.
    bodies = {"sz": "exit 0", "rz": 'for a; do last=$a; done; [ -n "$last" ] && : > "$last"; exit 0',
              "packls": "exit 0"}
    for prog, body in bodies.items():
        path = os.path.join(where, prog)
        with open(path, "w") as f:
            f.write(RECORDER % (prog, body))
        os.chmod(path, 0o755)


def recorded(log):
    calls = []
    for name in sorted(os.listdir(log)):
        with open(os.path.join(log, name), "rb") as f:
            args = f.read().split(b"\0")[:-1]
        calls.append((name.split(".")[0], [a.decode("latin-1") for a in args]))
    return calls


def options_of(prog, args):
    """The words a program would read as options."""
    if prog == "packls":
        return [a for a in args if a.startswith("-")]
    if "--" in args:
        args = args[:args.index("--")]
    return [a for a in args if a.startswith("-") or a not in PROTOCOL_OPTIONS]


def check_calls(log, context):
    for prog, args in recorded(log):
        bad = [a for a in options_of(prog, args) if a not in PROTOCOL_OPTIONS]
        check(not bad, "%s: %s read %r as options (argv %r)" % (context, prog, bad, args))
        if prog != "packls":
            check("--" in args, "%s: %s got no \"--\" (argv %r)" % (context, prog, args))
        for f in os.listdir(log):
            os.unlink(os.path.join(log, f))


def to_prompt(s, timeout=20):
    """Answer what a word may lead to (a description, a yes-no question)
    until the files prompt is back; False when it never comes."""
    answers = [("Description (44 chars): ", b"\r"), ("(y/n)? ", b"n\r"), ("Create ", b"n\r")]
    deadline = time.time() + timeout
    while time.time() < deadline:
        text = s.text()
        seen = [(text.find(p, s.pos), p, a) for p, a in answers + [("(>", None)]]
        seen = [x for x in seen if x[0] >= 0]
        if seen:
            at, prompt, answer = min(seen)
            s.pos = at + len(prompt)
            if answer is None:
                return True
            s.send(answer)
            continue
        if s.proc.poll() is not None:
            return False
        s.pump(0.2)
    return False


def through_kobble(work):
    root = os.path.join(work, "sys")
    static = driver.prepare_system(os.path.join(source, "sample"), root)
    log = os.path.join(work, "log")
    os.mkdir(log)
    # The lister is found beside the program that runs the call: a copy of
    # kobble with the stand-in beside it.
    progs = os.path.join(work, "progs")
    recorders(progs, log)
    shutil.copy2(os.path.join(build, "bin", "kobble"), os.path.join(progs, "kobble"))
    general = os.path.join(root, "files", "general")
    for name in FILE_NAMES:
        with open(os.path.join(general, name), "w") as f:
            f.write("x")
    shutil.copy2(os.path.join(general, "junction.zip"), os.path.join(general, "-ZU.zip"))
    env = dict(os.environ, KOBBLE=static, TERM="vt100", LANG="C", LC_ALL="C", TZ="UTC", HANDOFF_LOG=log,
               PATH=progs + os.pathsep + os.environ["PATH"])
    subprocess.run([os.path.join(build, "tests", "mkaccount"), static, "rider", "ride", "3", "0", "Rita Rider"],
                   check=True, env=env)
    s = driver.Session(os.path.join(progs, "kobble"), root, ["local"], env)
    try:
        s.expect("Login or NEW: ")
        s.send(b"rider\r")
        s.expect("Password: ")
        s.send(b"ride\r")
        s.expect("(?=help!) -> ")
        s.send(b"files\r")
        s.expect("(>")
        for protocol in ("x", "z"):
            s.send(b"P" + protocol.encode())
            s.expect("protocol selected")
            to_prompt(s)
            for word in TYPED:
                for key in ("S", "R", "A", "C"):
                    s.send(key.encode())
                    s.expect(": ")
                    s.send(word.encode() + b"\r")
                    if not to_prompt(s):
                        failures.append("%s %r: the files prompt did not come back:\n%s" % (key, word, s.text()[-800:]))
                        return
                    check_calls(log, "%s %r (protocol %s)" % (key, word, protocol))
            if protocol == "x":
                continue  # one file at a time
            # Every file of the area, option-like names among them.
            s.send(b"S")
            s.expect("Send: ")
            s.send(b"*\r")
            s.expect("(>", timeout=15)
            sent = [args for prog, args in recorded(log) if prog == "sz"]
            check(len(sent) == 1 and "plain.txt" in sent[0], "S * with %s: sz calls %r" % (protocol, sent))
            check_calls(log, "S * (protocol %s)" % protocol)
        s.send(b"A")
        s.expect("Archive-Dir: ")
        s.send(b"*\r")
        s.expect("(>", timeout=15)
        listed = [args for prog, args in recorded(log) if prog == "packls"]
        check(listed and "junction.zip" in listed[0], "A *: packls calls %r" % listed)
        check_calls(log, "A *")
        s.send(b"Q")
        s.expect("(?=help!) -> ")
        s.send(b"bye\r")
        s.wait(10)
    finally:
        if s.proc.poll() is None:
            s.proc.kill()
    check(b"Illegal filename." in s.output, "no word was refused")
    shown = s.output.decode("latin-1")
    check("uid=" not in shown, "a shell ran a caller's word")
    for name in os.listdir(root):
        check(name in os.listdir(os.path.join(source, "sample")) or name == "static",
              "a file appeared at the top of the system: %r" % name)


def scripts_alone(work):
    bin_dir = os.path.join(source, "sample", "bin")
    log = os.path.join(work, "log2")
    os.mkdir(log)
    progs = os.path.join(work, "progs2")
    recorders(progs, log)
    env = dict(os.environ, HANDOFF_LOG=log, PATH=progs + os.pathsep + os.environ["PATH"])
    for word in WORDS:
        area = tempfile.mkdtemp(dir=work)
        # An upload never begins with "-" nor holds "/"; others reach rz after "--".
        r = subprocess.run(["sh", os.path.join(bin_dir, "receive-file"), "x", word], cwd=area, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True)
        calls = recorded(log)
        if word.startswith("-") or "/" in word:
            check(r.returncode != 0 and not calls, "receive-file x %r ran %r" % (word, calls))
        else:
            check(calls and calls[0][1][-2:] == ["--", word], "receive-file x %r: %r" % (word, calls))
        check_calls(log, "receive-file %r" % word)
        if "/" not in word:
            with open(os.path.join(area, word), "w") as f:
                f.write("x")
            for protocol in ("x", "y", "z"):
                subprocess.run(["sh", os.path.join(bin_dir, "send-files"), protocol, word], cwd=area, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True)
                calls = recorded(log)
                check(calls and calls[0][1][-2:] == ["--", word], "send-files %s %r: %r" % (protocol, word, calls))
                check_calls(log, "send-files %r" % word)
        subprocess.run(["sh", os.path.join(bin_dir, "packls"), word], cwd=area, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True)
        calls = recorded(log)
        want = "./" + word if word.startswith("-") else word
        check(calls and calls[0][1] == [want], "packls %r: %r" % (word, calls))
        check_calls(log, "packls %r" % word)


def main():
    work = tempfile.mkdtemp(prefix="kh")
    through_kobble(work)
    scripts_alone(work)
    if failures:
        print("\n".join("FAIL " + f for f in failures))
        print("kept", work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
