#!/bin/bash
# The README's install path, followed as a new sysop follows it: the lines
# of its install block run one after the other in a shell on a terminal,
# in a fresh home directory, with "build" the build under test. The sysop
# types a password of their choice twice, logs in as "system" with it and
# is at the command prompt with sysop rights; installing again keeps the
# password.
set -u
build=${KOBBLE_BUILD:?KOBBLE_BUILD must name the build directory}
source=${KOBBLE_SOURCE:?KOBBLE_SOURCE must name the source tree}
work=$(mktemp -d /tmp/kiXXXXXX)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"

# The block follows the comment that announces it, up to the next line
# that is neither indented nor empty.
steps=$(awk '/The install test runs the lines of this block/ {on=1; next}
             on && /^    / {print substr($0, 5); seen=1; next}
             on && seen && !/^$/ {exit}' "$source/README.md")
[ -n "$steps" ] || { echo "FAIL: no install block in the README"; exit 1; }

HOME=$work python3 - "$work" "$steps" <<'PY'
import os, pty, re, select, sys, time
work, steps = sys.argv[1], sys.argv[2].splitlines()
password = "Fresh2Start"
env = {k: v for k, v in os.environ.items() if not k.startswith("KOBBLE")}
env.update(HOME=work, TERM="vt100", LANG="C", LC_ALL="C", TZ="UTC", PS1="$ ")
env["PATH"] = os.environ.get("PATH", "/usr/bin:/bin")
env["INPUTRC"] = os.path.join(work, "inputrc")
with open(env["INPUTRC"], "w") as f:
    f.write("set enable-bracketed-paste off\n")
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
out = b""
def send(text):
    os.write(fd, text.encode() + b"\r")
seen = 0
def expect_new(pattern, timeout=20):
    # Look only at what came after the last match.
    global seen
    end = time.time() + timeout
    while True:
        text = out.replace(b"\r", b"").decode("latin-1")
        m = re.search(pattern, text[seen:])
        if m:
            seen += m.end()
            return
        if time.time() > end:
            sys.stdout.write(text)
            print("\nFAIL: waited for %r" % pattern)
            sys.exit(1)
        grab()
def grab():
    global out
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        try:
            out += os.read(fd, 65536)
        except OSError:
            pass
expect_new(r"\$ $")
for step in steps:
    send(step)
    if step.startswith("pwkeep password"):
        expect_new(r'Password for the "system" account: ')
        send(password)
        expect_new(r"Type it again: ")
        send(password)
        expect_new(r"password of \"system\" set")
    elif step.startswith("kobble"):
        expect_new(r"Login or NEW: ")
        send("system")
        expect_new(r"Password: ")
        send(password)  # every character counts, with its case
        expect_new(r" -> ")
        send("admin")
        expect_new(r"Admin> ")
        send("q")
        expect_new(r" -> ")
        send("bye")
    expect_new(r"\n\$ $", 30)
send("exit")
_, status = os.waitpid(pid, 0)
text = out.decode("latin-1")
if password.encode() in out:
    print(text + "\nFAIL: the password was echoed")
    sys.exit(1)
if "CMake Warning" in text:
    print(text + "\nFAIL: the install printed a CMake warning")
    sys.exit(1)
print(text if os.environ.get("SHOW") else "ok: README install block ran, sysop logged in")
PY
rc=$?
[ $rc -eq 0 ] || exit $rc

# Installing again updates the programs and keeps the system and its password.
before=$(md5sum <"$work/kobble/var/lib/kobble/admin/password")
cmake --install "$build" --prefix "$work/kobble" >/dev/null || exit 1
after=$(md5sum <"$work/kobble/var/lib/kobble/admin/password")
[ "$before" == "$after" ] || { echo "FAIL: a second install replaced the password file"; exit 1; }
echo "ok: a second install kept the system"
