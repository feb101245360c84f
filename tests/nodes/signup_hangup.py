"""A caller who hangs up at the worst moment of signup, just after
confirming: the program leaves either no account or a complete one, never a
name in the index whose record is a bare copy of "default" without the
caller's answers or password, nor a record no name leads to.

The program is stopped (killed) at each step of placing the account: after
the record is written, in the middle of the index's root split, before the
name's own leaf is written and after the name is in. What it leaves is then
settled by pwkeep or by the next signup, and the caller can log in. Kills at
random moments cover what lies between."""
import os
import shutil
import time

from nodes import PROMPT, check, run_all, system

ANSWERS = (("Login or NEW: ", "new"), ("Full name: ", "Hasty Harry"), ("Login name: ", "harry"),
           ("Password: ", "harrypass"), ("First name: ", "Harry"), ("Phone: ", "555-1234"), ("Heard from: ", ""))


def ask(c, prompt, text):
    # Straight to the terminal: each answer waits for its prompt anyway.
    c.expect(prompt)
    os.write(c.s.master, text.encode("latin-1") + b"\r")


def answer(c):
    for prompt, text in ANSWERS:
        ask(c, prompt, text)
    c.expect("(y/n)? ")


def sign_up(s):
    c = s.call("local")
    answer(c)
    os.write(c.s.master, b"y\r")
    c.expect(PROMPT)
    c.s.proc.kill()
    c.s.proc.wait()


def log_in(s, what):
    c = s.call("local")
    try:
        ask(c, "Login or NEW: ", "harry")
        ask(c, "Password: ", "harrypass")
        c.expect(PROMPT)
    except AssertionError as e:
        check(False, "%s: harry cannot log in: %s" % (what, e))
    c.s.proc.kill()
    c.s.proc.wait()


def harry_records(s):
    s.run("pwkeep", "export", "accounts.csv")
    with open(s.path("accounts.csv"), encoding="latin-1") as f:
        return sum(1 for line in f if line.lower().startswith('"harry"'))


def all_well(s, what):
    report = s.run("pwkeep", "check")
    check("All checks were successful" in report, "%s: pwkeep check:\n%s" % (what, report))
    return report


def stopped_at_each_step():
    note = "admin/password.placing"
    with system() as s:
        # Nine names fill the root, so harry's insertion splits it.
        for name in ("abe", "bob", "cid", "dan", "eve", "fay"):
            s.account(name, "secret", "10", "0")
        files = {}
        for name in ("admin/password", "admin/index"):
            with open(s.path(name), "rb") as f:
                files[name] = f.read()
        for stop, kept in (("placed-record", False), ("index-write:1", False), ("index-write:2", False),
                           ("index-write:3", False), ("placed-index", True)):
            for settler in ("pwkeep", "the next call"):
                what = "stopped at %s, settled by %s" % (stop, settler)
                for name, data in files.items():
                    with open(s.path(name), "wb") as f:
                        f.write(data)
                shutil.rmtree(s.path("users/harry"), ignore_errors=True)
                s.env["KOBBLE_TEST_STOP"] = stop
                c = s.call("local")
                del s.env["KOBBLE_TEST_STOP"]
                answer(c)
                os.write(c.s.master, b"y\r")
                c.finish()
                check(os.path.exists(s.path(note)), "%s: no note left" % what)
                if settler == "pwkeep":
                    report = all_well(s, what)
                    check("was settled" in report, "%s: pwkeep settled nothing:\n%s" % (what, report))
                    check(not os.path.exists(s.path(note)), "%s: the note stays" % what)
                if not kept:
                    sign_up(s)  # the name is free again, and only one record takes it
                    check(not os.path.exists(s.path(note)), "%s: the note stays" % what)
                log_in(s, what)
                all_well(s, what + ", afterwards")
                check(harry_records(s) == 1, "%s: %d records of harry" % (what, harry_records(s)))


def hang_up_after_confirming():
    for i in range(12):
        with system() as s:
            c = s.call("local")
            answer(c)
            os.write(c.s.master, b"y\r")
            time.sleep(i * 0.004)
            c.s.proc.kill()
            c.s.proc.wait()
            found = s.run("pwkeep", "find", "harry")
            report = s.run("pwkeep", "check")
            check("All checks were successful" in report, "run %d: pwkeep check:\n%s" % (i, report))
            if "harry" in found and "record" in found:
                check("User: harry (Hasty Harry)" in found, "run %d: a half-made account:\n%s" % (i, found))
                rec = s.exported("harry")
                check(rec is not None and rec[2] not in ("", "*"), "run %d: no password: %r" % (i, rec and rec[2]))
            check(harry_records(s) <= 1, "run %d: %d records of harry" % (i, harry_records(s)))


run_all([stopped_at_each_step, hang_up_after_confirming])
