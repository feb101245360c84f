#!/usr/bin/env python3
"""The mutable objects at namespace scope in the program's layers: every
variable defined outside a function and a class whose type is not const,
found by clang-query from the build's compile_commands.json. Prints them by
layer, marks those without a comment above them, and the total without the
two process-wide objects `conf` and `call`.

    scripts/count_globals.py [build-dir]      (default: build)

The build directory must be configured with
-DCMAKE_EXPORT_COMPILE_COMMANDS=ON. A figure for a report, not a test.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

LAYERS = ["platform", "base", "accounts", "line", "term", "programs", "users", "editor", "sections", "app"]
PROCESS_WIDE = {"conf", "call"}
MATCHER = (
    "varDecl(isDefinition(), hasGlobalStorage(), unless(isStaticLocal()), "
    "unless(isExpansionInSystemHeader()), "
    "anyOf(hasDeclContext(namespaceDecl()), hasDeclContext(translationUnitDecl())), "
    "unless(hasType(isConstQualified())), "
    "unless(hasType(arrayType(hasElementType(isConstQualified())))))"
)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as f:
        files = sorted({e["file"] for e in json.load(f)})
    files = [f for f in files if os.path.relpath(f, source).split(os.sep)[0] in LAYERS]
    with tempfile.NamedTemporaryFile("w", suffix=".q", delete=False) as q:
        q.write("set output diag\nmatch " + MATCHER + "\n")
    found = {}
    try:
        out = subprocess.run(["clang-query", "-p", build, "-f", q.name] + files,
                             capture_output=True, text=True).stdout
    finally:
        os.unlink(q.name)
    for m in re.finditer(r"^(/[^:\n]+):(\d+):\d+: note: \"root\" binds here", out, re.M):
        path, line = m.group(1), int(m.group(2))
        found[(os.path.relpath(path, source), line)] = True

    # A comment above the object's extern declaration in a header counts as
    # well: that is where a reader of the other modules meets it.
    declared = set()
    for layer in LAYERS:
        for root, _, names in os.walk(os.path.join(source, layer)):
            for n in names:
                if not n.endswith(".h"):
                    continue
                lines = open(os.path.join(root, n)).read().split("\n")
                for i, l in enumerate(lines):
                    m = re.match(r"\s*extern\s.*?([A-Za-z_]\w*)\s*(?:\)\s*\(.*\))?\s*;", l)
                    if m and ("//" in l or (i > 0 and lines[i - 1].strip().startswith("//"))):
                        declared.add(m.group(1))

    by_layer = {layer: [] for layer in LAYERS}
    total = 0
    for (path, line) in sorted(found):
        text = open(os.path.join(source, path)).read().split("\n")
        decl = text[line - 1].strip()
        name = re.findall(r"\(\*\s*([A-Za-z_]\w*)\)", decl) or \
            re.findall(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|\{|;|$)", decl)
        name = name[0] if name else decl
        # A comment on the lines just above (or at the end of the line)
        # says why the object is shared.
        above = line - 2
        while above >= 0 and text[above].strip() == "":
            above -= 1
        commented = ("//" in decl or (above >= 0 and text[above].strip().startswith("//"))
                     or name in declared)
        layer = path.split(os.sep)[0]
        by_layer[layer].append((path, line, name, commented, decl))
        if name not in PROCESS_WIDE:
            total += 1

    for layer in LAYERS:
        rows = by_layer[layer]
        print("%-9s %3d" % (layer, len(rows)))
        for path, line, name, commented, decl in rows:
            print("    %s%s:%d  %s" % ("" if commented else "* ", path, line, decl))
    uncommented = sum(1 for rows in by_layer.values() for r in rows if not r[3] and r[2] not in PROCESS_WIDE)
    print("total without conf and call: %d (%d without a comment, marked *)" % (total, uncommented))


if __name__ == "__main__":
    main()
