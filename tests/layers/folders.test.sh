#!/bin/bash
# A file's folder is its layer: the include check passes on the tree, and
# finds an include into a higher layer and one into a sibling in a small
# tree of its own; kobble_sources refuses a file outside its layer's folder.
set -u
source=${KOBBLE_SOURCE:?KOBBLE_SOURCE must name the source tree}
. "$source/tests/tools/check.sh"
tmp=$(mktemp -d /tmp/klXXXXXX)
trap 'rm -rf "$tmp"' EXIT

out=$(python3 "$source/cmake/check_includes.py" "$source" 2>&1); rc=$?
check "the tree" "0 includes from a layer into one it does not stand on: 0" "$rc $out"

# platform <- base <- {left, right} <- top: left and right are siblings.
mkdir -p "$tmp/inc/platform" "$tmp/inc/base" "$tmp/inc/left/sub" "$tmp/inc/right" "$tmp/inc/top" "$tmp/inc/tools"
cat >"$tmp/inc/CMakeLists.txt" <<'CM'
kobble_layer(platform)
kobble_layer(base platform)
kobble_layer(left base)
kobble_layer(right base)
  kobble_layer(top left right)
CM
printf '#include "platform/a.h"\n#include "base/b.h"\n#include <vector>\n' >"$tmp/inc/left/ok.cpp"
printf '#include "top/t.h"\n' >"$tmp/inc/base/up.h"
printf '#include "platform/a.h"\n\n#include "right/r.h"\n' >"$tmp/inc/left/sub/beside.cpp"
printf '#include "left/l.h"\n#include "right/r.h"\n#include "platform/a.h"\n' >"$tmp/inc/top/ok.cpp"
printf '#include "top/t.h"\n' >"$tmp/inc/tools/not_a_layer.cpp"
out=$(python3 "$source/cmake/check_includes.py" "$tmp/inc" 2>&1); rc=$?
check "upward and sideways" "1 base/up.h:1: layer base includes top/t.h (layer top)
left/sub/beside.cpp:3: layer left includes right/r.h (layer right)
includes from a layer into one it does not stand on: 2" "$rc $out"

# kobble_sources: a file of the layer base named from the folder platform/.
if command -v cmake >/dev/null; then
  mkdir -p "$tmp/cm/cmake" "$tmp/cm/platform" "$tmp/cm/base"
  cp "$source/cmake/kobble.cmake" "$tmp/cm/cmake/"
  cat >"$tmp/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.24)
project(folders LANGUAGES CXX)
include(cmake/kobble.cmake)
kobble_layer(platform)
kobble_layer(base platform)
add_subdirectory(platform)
add_subdirectory(base)
CM
  echo 'int p() { return 1; }' >"$tmp/cm/platform/p.cpp"
  echo 'int b() { return 2; }' >"$tmp/cm/base/b.cpp"
  echo 'kobble_sources(platform p.cpp)' >"$tmp/cm/platform/CMakeLists.txt"
  echo 'kobble_sources(base b.cpp)' >"$tmp/cm/base/CMakeLists.txt"
  cmake -S "$tmp/cm" -B "$tmp/cm/build" >"$tmp/good.log" 2>&1; rc=$?
  check "files in their folders" "0" "$rc"
  echo 'kobble_sources(base b.cpp ../platform/p.cpp)' >"$tmp/cm/base/CMakeLists.txt"
  rm -rf "$tmp/cm/build"
  cmake -S "$tmp/cm" -B "$tmp/cm/build" >"$tmp/bad.log" 2>&1; rc=$?
  check "a file outside its folder" "1 1" "$rc $(grep -c 'platform/p.cpp is not in the folder base/' "$tmp/bad.log")"
fi
finish
