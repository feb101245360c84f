"""Two callers edit the journal at once: each adds a line and saves; the
journal keeps both additions. A change made to other lines while a caller
edits stays too."""
from nodes import check, run_all, system


def open_journal(s, name):
    c = s.call("local")
    c.login(name, "secret")
    c.send("journal")
    c.ask("Change this (yes/no)? ", "yes")
    c.expect("Edit> ")
    return c


def save(c):
    c.send("/s")
    c.expect("-> ")
    c.send("bye")
    c.finish()


def two_callers_edit_the_journal():
    with system() as s:
        for name in ("anna", "bert"):
            s.account(name, "secret", "5", "0", "flag=Change_entries_in_JOURNAL:on", name.title())
        with open(s.path("system/journal"), "w") as f:
            f.write("first line\nmiddle line\nlast line\n")
        a = open_journal(s, "anna")
        b = open_journal(s, "bert")
        a.send("a")
        a.send("from anna")
        b.send("a")
        b.send("from bert")
        save(a)
        save(b)
        with open(s.path("system/journal")) as f:
            text = f.read()
        check(text == "first line\nmiddle line\nlast line\nfrom anna\nfrom bert\n", "both additions kept: %r" % text)


def a_change_elsewhere_stays():
    with system() as s:
        s.account("anna", "secret", "5", "0", "flag=Change_entries_in_JOURNAL:on", "Anna")
        with open(s.path("system/journal"), "w") as f:
            f.write("first line\nmiddle line\nlast line\n")
        a = open_journal(s, "anna")
        with open(s.path("system/journal"), "w") as f:
            f.write("FIRST LINE\nmiddle line\nlast line\n")
        a.send("a")
        a.send("from anna")
        save(a)
        with open(s.path("system/journal")) as f:
            text = f.read()
        check(text == "FIRST LINE\nmiddle line\nlast line\nfrom anna\n", "both changes kept: %r" % text)


run_all([two_callers_edit_the_journal, a_change_elsewhere_stays])
