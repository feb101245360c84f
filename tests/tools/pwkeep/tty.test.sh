#!/bin/bash
# create on a terminal: the sysop's password is asked twice and never echoed;
# two different answers change nothing.
. "$(dirname "$0")/lib.sh"

# run_on_tty answer... : pwkeep create on a pseudo-terminal, typing one
# answer after each prompt; prints the screen, then "status N".
run_on_tty() {
  env -u KOBBLE_SYSOP_PASSWORD python3 - "$bin/pwkeep" "$@" <<'PY'
import os, pty, select, sys, time
program, answers = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, ["pwkeep", "create"])
screen = b""
def wait_for_prompt(limit=10):
    global screen
    end = time.time() + limit
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            if screen.endswith((b"? ", b": ")):
                return
            continue
        try:
            data = os.read(fd, 1024)
        except OSError:
            return
        if not data:
            return
        screen += data
for answer in answers:
    wait_for_prompt()
    os.write(fd, answer.encode() + b"\n")
wait_for_prompt(2)
_, status = os.waitpid(pid, 0)
sys.stdout.write(screen.decode(errors="replace").replace("\r", ""))
print("status", os.WEXITSTATUS(status))
PY
}

out=$(run_on_tty y Hidden77 Hidden77)
check "terminal create" "Continue with PWKEEP CREATE? y
Password for the \"system\" account: 
Type it again: " "$(printf '%s\n' "$out" | grep -A2 '^Continue')"
check "terminal create status" "status 0" "$(printf '%s\n' "$out" | tail -1)"
check "password not echoed" 0 "$(printf '%s\n' "$out" | grep -c Hidden77)"
check "password not stored in the clear" 0 "$(grep -c -a -i hidden77 "$password")"

before=$(md5sum <"$password")
out=$(run_on_tty y First111 Second22)
check "different answers" "pwkeep: the two passwords differ; nothing was changed
status 1" "$(printf '%s\n' "$out" | tail -2)"
check "different answers change nothing" "$before" "$(md5sum <"$password")"

finish
