"""What the packls test scripts share: the program under test (first
argument), the checked-in fixtures, a fixed time zone and locale, checks
that collect their failures instead of stopping, and the run of all
steps in one temporary directory."""
import os
import shutil
import sys
import tempfile

PACKLS = os.path.abspath(sys.argv[1])
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run_steps(title, steps):
    """Runs each step on one fresh temporary directory, removes it, and
    exits 1 when any check failed."""
    d = tempfile.mkdtemp(prefix=title.replace(" ", "-") + ".")
    try:
        for step in steps:
            step(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    if failures:
        print(f"{title}: {len(failures)} checks failed")
        sys.exit(1)
    print(f"{title}: all checks passed")
