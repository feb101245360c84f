#!/usr/bin/env python3
"""Checks that no source file includes a header from a layer above its own.

The layers and what each stands on are read from the kobble_layer() lines
of the top CMakeLists.txt; a file's layer is the first folder of its path.
A file may include headers of its own layer and of every layer it stands
on, directly or through others; two layers neither of which stands on the
other (siblings) may not include each other. Prints each include that goes
the wrong way and the count; fails when there is one.

    check_includes.py [SOURCE_DIR]
"""
import os
import re
import sys


def read_layers(top):
    below = {}
    with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
        for m in re.finditer(r"^\s*kobble_layer\(([^)]*)\)", f.read(), re.M):
            words = m.group(1).split()
            below[words[0]] = words[1:]
    return below


def reachable(below, name):
    seen = {name}
    todo = [name]
    while todo:
        for lower in below.get(todo.pop(), []):
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    below = read_layers(top)
    if not below:
        print("check_includes: no kobble_layer() in CMakeLists.txt")
        return 2
    include = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([A-Za-z0-9_]+)/([^"]+)"', re.M)
    wrong = 0
    for layer in sorted(below):
        may = reachable(below, layer)
        for root, _, names in os.walk(os.path.join(top, layer)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in include.finditer(text):
                    target = m.group(1)
                    if target in below and target not in may:
                        line = text.count("\n", 0, m.start()) + 1
                        print("%s:%d: layer %s includes %s/%s (layer %s)"
                              % (os.path.relpath(path, top), line, layer, target, m.group(2), target))
                        wrong += 1
    print("includes from a layer into one it does not stand on: %d" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
