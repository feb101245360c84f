"""The web door in a real browser (headless Chromium driven by
playwright-core, see browser.js): a guest's call from the page, read back
by a telnet caller; the closed tab in the callers log; sixteen pages at
once. Skipped (77) when the browser, Node or the driver is missing."""
import json
import os
import re
import shutil
import subprocess
import sys
import time

import weblib
from weblib import doorlib

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = os.path.join(os.environ.get("KOBBLE_PEERS", "/var/cache/kobble-test"), "node", "node_modules")


def node(*args, timeout=240):
    env = dict(os.environ, NODE_PATH=MODULES)
    p = subprocess.run(["node", os.path.join(HERE, "browser.js")] + list(args), capture_output=True, text=True,
                       env=env, timeout=timeout)
    if p.returncode != 0:
        raise AssertionError("browser.js %s failed:\n%s%s" % (args[0], p.stdout, p.stderr))
    return json.loads(p.stdout.strip().splitlines()[-1])


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def test_guest_call(system, door):
    """The page loads without a console error, its title is the board's
    name, 80 columns fill the window, the art's first cells carry their
    glyphs and colours; the guest reads an article and posts one, which a
    telnet caller then reads; closing the tab ends the call as LOST."""
    artifacts = os.path.join(doorlib.BUILD, "test-artifacts")
    os.makedirs(artifacts, exist_ok=True)
    subject = "From the web %d" % os.getpid()
    found = node("call", door.url, artifacts, subject)
    check(found["title"] == "Kobble Junction BBS", "the page's title: %r" % found["title"])
    check(os.path.getsize(os.path.join(artifacts, "web-logged-in.png")) > 1000, "no screenshot")
    callers = ""
    deadline = time.time() + 15
    while time.time() < deadline and not re.search(r"guest .* LOST$", callers, re.M):
        time.sleep(0.2)
        callers = system.read("admin/callers") if system.exists("admin/callers") else ""
    check(re.search(r"guest .* LOST$", callers, re.M), "the closed tab is not LOST in the callers log:\n" + callers)
    check(door.wait_log(r"end web 127\.0\.0\.1 node \d+ after \S+: "), "no end line in the door's log:\n" + door.log())

    posted = [n for n in os.listdir(os.path.join(system.root, "forums", "general")) if n.isdigit() and
              subject in system.read(os.path.join("forums", "general", n))]
    check(posted, "the post is not in the forum")
    c = doorlib.Caller(door.telnet_port)
    c.expect("Login or NEW: ")
    c.line("guest")
    c.expect("-> ")
    c.line("read")
    c.expect("begin reading at")
    c.line(posted[0])
    c.expect("Subject: " + subject)
    c.expect("Typed in a web browser.")
    c.close()


def test_sixteen(system, door):
    """Sixteen pages at once: as many nodes as the pool has, the busy text
    for the rest, and no page left with nothing."""
    counts = node("sixteen", door.url)
    check(not counts["other"], "pages with neither: %r" % counts["other"])
    check(counts["node"] == 4 and counts["busy"] == 12, "nodes and busy: %r" % counts)


def main():
    doorlib.skip_unless_built()
    if not shutil.which("node") or not os.path.exists(os.environ.get("CHROMIUM", "/usr/bin/chromium")) or \
            not os.path.isdir(os.path.join(MODULES, "playwright-core")):
        print("no chromium, node or playwright-core (scripts/test.sh installs them): skipped")
        sys.exit(77)
    failed = 0
    for test in (test_guest_call, test_sixteen):
        system = weblib.System()
        door = weblib.WebDoor(system, nodes="1-4")
        try:
            test(system, door)
            print("ok   %s" % test.__name__)
        except Exception as e:  # noqa: BLE001 -- every failure is reported, the next test still runs
            failed += 1
            print("FAIL %s: %s\n--- door log:\n%s" % (test.__name__, e, door.log()))
        finally:
            door.stop()
            system.cleanup()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
