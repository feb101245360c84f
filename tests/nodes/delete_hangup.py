"""A sysop's call cut off in the middle of deleting an account ("admin d"):
the program is stopped (killed) after the deletion is noted, in the middle
of the index update, after the name left the index and after the record was
marked. Whatever it left, pwkeep or the next call finishes the deletion:
pwkeep check finds the files in agreement, the account is not exported and
its name no longer logs in, and the other accounts are untouched."""
import os

from nodes import check, run_all, system


def cannot_log_in(s, what):
    c = s.call("local")
    c.ask("Login or NEW: ", "barney")
    c.ask("Password: ", "secret")
    try:
        c.expect("Login or NEW: ")  # asked again: no such account
    except AssertionError as e:
        check(False, "%s: barney got in: %s" % (what, e))
    c.s.proc.kill()
    c.s.proc.wait()


def stopped_at_each_step():
    note = "admin/password.placing"
    with system() as s:
        for name in ("abe", "bob", "cid", "dan", "eve", "fay", "gus", "hal", "ivy", "barney"):
            s.account(name, "secret", "5", "0")
        s.account("boss", "secret", "9", "9", "Big", "Boss")
        files = {}
        for name in ("admin/password", "admin/index"):
            with open(s.path(name), "rb") as f:
                files[name] = f.read()
        for stop in ("removal-noted", "index-write:1", "removed-index", "removed-record"):
            for settler in ("pwkeep", "the next call"):
                what = "stopped at %s, settled by %s" % (stop, settler)
                for name, data in files.items():
                    with open(s.path(name), "wb") as f:
                        f.write(data)
                s.env["KOBBLE_TEST_STOP"] = stop
                c = s.call("local")
                del s.env["KOBBLE_TEST_STOP"]
                c.login("boss", "secret")
                c.send("admin d barney")
                c.finish()
                check(os.path.exists(s.path(note)), "%s: no note left" % what)
                if settler == "pwkeep":
                    report = s.run("pwkeep", "check")
                    check("was settled" in report, "%s: pwkeep settled nothing:\n%s" % (what, report))
                else:
                    c = s.call("local")
                    c.login("boss", "secret")
                    c.send("bye")
                    c.finish()
                    report = s.run("pwkeep", "check")
                check("All checks were successful" in report, "%s: pwkeep check:\n%s" % (what, report))
                check(not os.path.exists(s.path(note)), "%s: the note stays" % what)
                check(s.exported("barney") is None, "%s: barney is still in the password file" % what)
                check(s.exported("ivy") is not None, "%s: ivy is gone" % what)
                cannot_log_in(s, what)


run_all([stopped_at_each_step])
