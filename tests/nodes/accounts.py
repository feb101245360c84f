"""Two calls on one system: a sysop changes or deletes the account of a
caller who is on; when that caller logs off, only what the call itself
changed is written back."""
from nodes import check, run_all, system

ACCESS, CALLS = 16, 26


def sysop_changes_survive_logoff():
    with system() as s:
        s.account("barney", "secret", "5", "0", "Barney", "Rubble")
        s.account("boss", "secret", "9", "9", "Big", "Boss")
        caller = s.call("local")
        caller.login("barney", "secret")
        sysop = s.call("local")
        sysop.login("boss", "secret")
        sysop.send("admin s barney")
        sysop.ask("Password   ", "*")
        sysop.ask("Access level   ", "1")
        sysop.expect("Fake level string   ")
        for _ in range(9):
            sysop.send("")
        sysop.expect("-> ")
        sysop.send("bye")
        sysop.finish()
        caller.send("bye")
        caller.finish()
        rec = s.exported("barney")
        check(rec is not None and rec[2].startswith("*"), "the lock stays: %r" % (rec and rec[2]))
        check(rec is not None and rec[ACCESS] == "1", "the lowered access stays: %r" % (rec and rec[ACCESS]))
        check(rec is not None and rec[CALLS] == "1", "the call is counted: %r" % (rec and rec[CALLS]))


def deleted_account_stays_deleted():
    with system() as s:
        s.account("barney", "secret", "5", "0", "Barney", "Rubble")
        s.account("boss", "secret", "9", "9", "Big", "Boss")
        caller = s.call("local")
        caller.login("barney", "secret")
        sysop = s.call("local")
        sysop.login("boss", "secret")
        sysop.send("admin d barney")
        sysop.expect("-> ")
        sysop.send("bye")
        sysop.finish()
        caller.send("bye")
        caller.finish()
        check("All checks were successful" in s.run("pwkeep", "check"), "pwkeep check: " + s.run("pwkeep", "check"))
        check(s.exported("barney") is None, "barney is not back in the password file")


run_all([sysop_changes_survive_logoff, deleted_account_stays_deleted])
