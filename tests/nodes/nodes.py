"""Several real kobble processes on one system directory at once: calls on
pseudo-terminals (the session driver's Session), started and driven step
by step from a test script, then the files they left checked.

    with system() as s:
        a = s.call("local")
        a.login("barney", "secret")
        ...
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "session"))
import driver  # noqa: E402

BIN = os.environ["KOBBLE_BIN"]
BUILD = os.environ.get("KOBBLE_BUILD", os.path.dirname(BIN))
SOURCE = os.environ["KOBBLE_SOURCE"]
TOOLS = os.path.join(BUILD, "tests")
PROMPT = "(?=help!) -> "

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


class Call:
    def __init__(self, system, args):
        self.system = system
        # A call that is to stop at a stop point runs the test program with
        # the seams; the installed program reads no test variable.
        program = os.path.join(TOOLS, "kobble-test") if "KOBBLE_TEST_STOP" in system.env else os.path.join(BIN, "kobble")
        self.s = driver.Session(program, system.root, args, system.env)

    def expect(self, text, timeout=30.0):
        if not self.s.expect(text, timeout=timeout):
            raise AssertionError("expected %r; the call shows:\n%s" % (text, self.s.text()[-2000:]))

    def send(self, text):
        self.s.send(text.encode("latin-1") + b"\r")

    def ask(self, prompt, answer):
        self.expect(prompt)
        self.send(answer)

    def login(self, name, password):
        self.ask("Login or NEW: ", name)
        self.ask("Password: ", password)
        self.expect(PROMPT)

    def finish(self, timeout=30.0):
        """Waits for the program to end; its exit code."""
        code = self.s.wait(timeout)
        if code is None:
            raise AssertionError("the call did not end; it shows:\n" + self.s.text()[-2000:])
        return code


class System:
    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="kn")
        self.root = os.path.join(self.work, "sys")
        self.static = driver.prepare_system(os.path.join(SOURCE, "sample"), self.root)
        self.env = dict(os.environ, KOBBLE=self.static, TERM="vt100", LANG="C", LC_ALL="C", TZ="UTC",
                        KOBBLE_BIN=BIN)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.work, ignore_errors=True)

    def account(self, *words):
        subprocess.run([os.path.join(TOOLS, "mkaccount"), self.static, *words], cwd=self.root, check=True,
                       env=self.env)

    def call(self, *args):
        return Call(self, list(args))

    def run(self, *words):
        """A tool of the build run in the system directory; its output."""
        r = subprocess.run([os.path.join(BIN, words[0]), *words[1:]], cwd=self.root, env=self.env,
                           capture_output=True, text=True, errors="replace")
        return r.stdout + r.stderr

    def path(self, name):
        return os.path.join(self.root, name)

    def exported(self, name):
        """The account's fields as pwkeep exports them (1 for the name)."""
        self.run("pwkeep", "export", "accounts.csv")
        with open(self.path("accounts.csv"), encoding="latin-1") as f:
            for line in f:
                fields = line.rstrip("\n").strip('"').split('","')
                if fields[0] == name:
                    return [None] + fields
        return None


def system():
    return System()


def run_all(steps):
    for step in steps:
        try:
            step()
        except AssertionError as e:
            check(False, "%s: %s" % (step.__name__, e))
    print("%d steps, %d failures" % (len(steps), len(failures)))
    sys.exit(1 if failures else 0)
