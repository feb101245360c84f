#!/usr/bin/env python3
"""The help tree agrees with the program.

As a caller: "help" and every topic and shelf of the sample's help tree
(help/<path>, words after "help" walking into shelves) must show its text,
never "No information on that topic.". Every command a topic names -- the
first word of a quoted example such as "term ansi", and every word of the
command list of "help commands" -- is then typed at the prompt: it must be
a command of this build, neither unknown ("Monkey + Typewriter"), nor
ambiguous, nor answered with "not available". Dialogues a command opens are
left with RETURN, Q and N until the prompt is back.
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver  # noqa: E402

# Quoted words in topics that are not commands: prompts and texts the
# topics quote.
NOT_COMMANDS = {"more"}
# Commands that end or restart the call; "bye" ends the walk.
LEAVING = {"bye", "off", "logoff", "logout", "exit", "login", "poof"}
PROMPT = re.compile(r"-> $")
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[78]")


def screen(session):
    return ESCAPES.sub("", session.text())


def wait_for_prompt(session, since, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if PROMPT.search(screen(session)[since:]):
            return True
        session.pump(0.05)
    return False


# What leaves a dialogue: RETURN for a question, /Q for the line editor,
# Q and RETURN for a reader's prompt, then Q alone for the browser's keys
# (one forum per Q).
ESCAPE_KEYS = ("\r", "/q\r", "q\r") + ("q",) * 8 + ("\r", "n\r", "q\r")


def settled_at_prompt(session, since, limit):
    """Wait until the output pauses (or limit seconds pass); is the
    command prompt the last thing shown?"""
    deadline = time.time() + limit
    while time.time() < deadline:
        at_prompt = bool(PROMPT.search(screen(session)[since:]))
        # At the prompt a short pause is enough to know nothing follows.
        if not session.pump(0.03 if at_prompt else 0.1):
            return at_prompt
    return False


def run(session, line):
    """Type a line, answer what it asks until the prompt is back; the
    output it caused."""
    start = len(screen(session))
    os.write(session.master, line.encode("latin-1") + b"\r")
    for key in ("",) + ESCAPE_KEYS:
        if key:
            os.write(session.master, key.encode())
        if settled_at_prompt(session, start + len(line), 5):
            return screen(session)[start:]
    raise RuntimeError("no prompt after %r:\n%s" % (line, screen(session)[start:]))


def topics(help_dir):
    """(words, path, is_shelf) for every topic and shelf of the tree."""
    found = []
    for dirpath, dirnames, files in os.walk(help_dir):
        dirnames.sort()
        rel = os.path.relpath(dirpath, help_dir)
        words = [] if rel == "." else rel.split(os.sep)
        if words:
            found.append((words, os.path.join(dirpath, "menu"), True))
        for name in sorted(files):
            if name != "menu" and not name.startswith("."):
                found.append((words + [name], os.path.join(dirpath, name), False))
    return found


def cited_commands(path):
    with open(path, encoding="latin-1") as f:
        text = f.read()
    cited = set()
    for quoted in re.findall(r'"([^"\n]+)"', text):
        m = re.match(r"([a-z]+|\?|\*)(?:\s|$)", quoted)
        if m and m.group(1) not in NOT_COMMANDS:
            cited.add(m.group(1))
    if os.path.basename(path) == "commands":
        # The command list: indented rows of names, short forms in brackets.
        for row in re.findall(r"^   (\S.*)$", text, re.M):
            cited.update(re.findall(r"(?:^|\s|\[)([a-z]+|\?|\*)(?=\]|\s|$)", row))
    return cited


def main():
    source = os.environ["KOBBLE_SOURCE"]
    sample = os.path.join(source, "sample")
    work = tempfile.mkdtemp(prefix="kh")
    failures = []
    try:
        root = os.path.join(work, "sys")
        static = driver.prepare_system(sample, root)
        env = dict(os.environ)
        env.update({"KOBBLE": static, "TERM": "vt100", "LANG": "C", "LC_ALL": "C", "TZ": "UTC"})
        session = driver.Session(os.path.join(os.environ["KOBBLE_BIN"], "kobble"), root, ["local"], env)
        if not session.expect("Login or NEW: "):
            print("no login prompt:\n" + screen(session))
            return 1
        session.send(b"guest\r")
        if not wait_for_prompt(session, 0, 10):
            print("no command prompt:\n" + screen(session))
            return 1

        help_dir = os.path.join(sample, "help")
        commands = {}
        walked = [([], os.path.join(help_dir, "menu"), True)] + topics(help_dir)
        for words, path, shelf in walked:
            line = " ".join(["help"] + words)
            t0 = time.time()
            out = run(session, line)
            if os.environ.get("WALK_TIMES"):
                print("%-22s %.2f" % (line, time.time() - t0))
            if "No information on that topic." in out:
                failures.append("%r shows no topic (%s)" % (line, path))
            if not shelf:
                for c in cited_commands(path):
                    commands.setdefault(c, line)

        for command in sorted(commands):
            if command in LEAVING:
                continue
            t0 = time.time()
            out = run(session, command)
            if os.environ.get("WALK_TIMES"):
                print("%-10s %.2f" % (command, time.time() - t0))
            # Keys that left a dialogue may reach the prompt as a command of
            # their own ("Q"); only the command's own answer counts.
            word = command.upper()
            for bad in ("Monkey + Typewriter = %s." % word, "%s ambiguous" % word, "not available"):
                if bad in out:
                    failures.append("%r (named by %r) is no command of this build: %s"
                                    % (command, commands[command], out.strip().splitlines()[0]))
                    break
        session.send(b"bye\r")
        code = session.wait(10)
        if code != 0:
            failures.append("bye ended with %r" % code)
        if len(commands) < 20:
            failures.append("only %d commands found in the help tree: %s" % (len(commands), sorted(commands)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    if not failures:
        print("ok: %d topics, %d commands" % (len(walked), len(commands)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
