# Shared by the pwkeep tests: a system directory in a temporary directory,
# password files built record by record, and the check helper.
set -u
bin=${KOBBLE_BIN:?KOBBLE_BIN must point at the built programs}
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../check.sh"
export TZ=UTC

kobble=$top/kobble
users=$top/users
admin=$kobble/admin
password=$admin/password
mkdir -p "$admin" "$users"
cat >"$top/static" <<EOF2
# tools read only their own items
kobble: $kobble
user: $users
node: junction
timezone: GMT 0 BST
forums: local
EOF2
export KOBBLE=$top/static

pwkeep() { "$bin/pwkeep" "$@"; }

# make_password_file FILE < lines of "name access calls posts last_login [phone [identity]]"
# A name starting with "-" makes a deleted record of the name without it.
# Records are laid out by the documented offsets, independently of the
# program under test.
make_password_file() {
  python3 -c '
import struct, sys
out = bytearray(b"Kobble Password File V2\n\x1a".ljust(1024, b"\0"))
def text(rec, offset, width, value):
    data = value.encode()[: width - 1]
    rec[offset : offset + len(data)] = data
for line in sys.stdin:
    words = line.split(None, 6)
    if not words:
        continue
    name, access, calls, posts, last = words[0], int(words[1]), int(words[2]), int(words[3]), int(words[4])
    rec = bytearray(1024)
    deleted = name.startswith("-")
    text(rec, 0, 12, name.lstrip("-"))
    if deleted:
        rec[0] = 0
    text(rec, 12, 12, "*")
    text(rec, 24, 24, words[6].strip() if len(words) > 6 else "Identity of " + name.lstrip("-"))
    text(rec, 48, 24, "First")
    text(rec, 72, 22, words[5] if len(words) > 5 else "555-0100")
    struct.pack_into("<b", rec, 280, access)
    struct.pack_into("<HH", rec, 290, calls, posts)
    struct.pack_into("<I", rec, 326, last)
    struct.pack_into("<I", rec, 342, 0x80000001)
    out += rec
sys.stdout.buffer.write(out)
' >"$1"
}
