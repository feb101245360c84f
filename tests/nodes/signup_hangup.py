"""A caller who hangs up at the worst moment of signup, just after
confirming: killed at once, or a few milliseconds later, the program leaves
either no account or a complete one, never a name in the index whose record
is a bare copy of "default" without the caller's answers or password."""
import os
import time

from nodes import check, run_all, system


def answer_and_kill(s, delay):
    c = s.call("local")
    for prompt, answer in (("Login or NEW: ", "new"), ("Full name: ", "Hasty Harry"), ("Login name: ", "harry"),
                           ("Password: ", "harrypass"), ("First name: ", "Harry"), ("Phone: ", "555-1234"),
                           ("Heard from: ", "")):
        c.ask(prompt, answer)
    c.expect("(y/n)? ")
    os.write(c.s.master, b"y\r")
    time.sleep(delay)
    c.s.proc.kill()
    c.s.proc.wait()


def hang_up_after_confirming():
    for i in range(12):
        with system() as s:
            answer_and_kill(s, i * 0.004)
            found = s.run("pwkeep", "find", "harry")
            report = s.run("pwkeep", "check")
            check("All checks were successful" in report, "run %d: pwkeep check:\n%s" % (i, report))
            if "harry" in found and "record" in found:
                check("User: harry (Hasty Harry)" in found, "run %d: a half-made account:\n%s" % (i, found))
                rec = s.exported("harry")
                check(rec is not None and rec[2] not in ("", "*"), "run %d: no password: %r" % (i, rec and rec[2]))


run_all([hang_up_after_confirming])
