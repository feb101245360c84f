#!/bin/bash
# Start-up to the login prompt with 100,000 accounts (the wide index) and
# 1,000 forums, side by side with /bin/true (see startup_bench.cpp).
#
#   bench/scale/startup.sh [build directory] [runs]
set -eu
build=${1:-build}
runs=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$build/bin" && pwd)
top=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$top"' EXIT  # KEEP=1 leaves the system for profiling
root=$top/sys

python3 - "$here/../../sample" "$root" <<'PY'
import os, shutil, sys
sample, root = sys.argv[1], sys.argv[2]
shutil.copytree(sample, root, symlinks=True)
for dirpath, _, files in os.walk(root):
    for name in files:
        path = os.path.join(dirpath, name)
        data = open(path, "rb").read()
        if b"/var/lib/kobble" in data and b"\0" not in data:
            open(path, "wb").write(data.replace(b"/var/lib/kobble", root.encode()))
# 100,000 accounts, copies of the guest account.
d = open(os.path.join(root, "admin/password"), "rb").read()
guest = next(d[i:i + 1024] for i in range(1024, len(d), 1024) if d[i:i + 6] == b"guest\0")
with open(os.path.join(root, "admin/password"), "ab") as f:
    for i in range(1, 100001 - 3):
        f.write((b"w%06d" % i).ljust(12, b"\0") + guest[12:])
# 1,000 forums in a second configuration file.
with open(os.path.join(root, "system/many"), "w") as f:
    f.write("FORUM /dir=%s/forums/many /type=local /keep=100 /read=0 /post=1\n" % root)
    for g in range(1000):
        f.write('group%04d /name="Group %d of many" /alias=g%d%s\n' % (g, g, g, " /fast" if g % 3 == 0 else ""))
static = os.path.join(root, "static")
text = open(static).read()
lines = [("forums: local many" if l.startswith("forums:") else l) for l in text.split("\n")]
open(static, "w").write("\n".join(lines))
PY
KOBBLE=$root/static "$bin/pwkeep" index >/dev/null
echo "system $root: $(( $(stat -c %s "$root/admin/password") / 1024 - 1 )) accounts, $(( $(grep -c '^group' "$root/system/many") + $(grep -c '^[a-z]' "$root/system/local") )) forums"
"$bin/bench_startup" "$root/static" "$runs"
