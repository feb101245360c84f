#!/bin/sh
# Checks that the C++ files of the tree are laid out as .clang-format says:
# clang-format --dry-run -Werror on every .cpp and .h file git knows of.
# Prints what clang-format would change and fails when it would change
# anything; changes nothing itself. CLANG_FORMAT names another binary.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "format-check: $format not found" >&2
  exit 2
fi
git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$format" --dry-run -Werror --style=file
