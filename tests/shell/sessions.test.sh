#!/bin/bash
# The shell through the real program: each scenario in sessions/ runs
# with the session driver against a fresh copy of the sample system.
set -u
here=$(cd "$(dirname "$0")" && pwd)
passed=0 failed=0
for s in "$here"/sessions/*.session; do
  if python3 "$KOBBLE_SOURCE/tests/session/driver.py" --bin "$KOBBLE_BIN" --sample "$KOBBLE_SOURCE/sample" "$s"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $(basename "$s")"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
