#!/usr/bin/env python3
"""Checks the includes of src/ against the layer table of src/README.md.

Every file under src/ must stand in the table, and every #include "..." of
a file of src/ must name a file of a lower layer, or of its own module (a
.cc its own header). Strictly lower layers rule out include cycles.
Usage: check_layers.py SRC_DIR
"""
import os
import re
import sys


def main(src):
    readme = open(os.path.join(src, "README.md"), encoding="utf-8").read()
    layer_of = {}
    module_of = {}
    for row in re.finditer(r"^\| (\d+) \| (\w+) \| ([^|]*) \|", readme, re.M):
        layer, module, files = int(row.group(1)), row.group(2), re.findall(r"`([^`]+)`", row.group(3))
        folder = os.path.dirname(files[0])
        for name in files:
            path = name if "/" in name else os.path.join(folder, name)
            layer_of[path] = layer
            module_of[path] = module
    if not layer_of:
        print("no layer table in src/README.md")
        return 1

    problems = []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cc")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            if path not in layer_of:
                problems.append("%s: not in the layer table" % path)
                continue
            text = open(os.path.join(folder, name), encoding="utf-8").read()
            for included in re.findall(r'^#include "([^"]+)"', text, re.M):
                if included == "dazurivedi.h":
                    continue  # the public header, below every layer
                if included not in layer_of:
                    problems.append("%s: includes %s, which is in no layer" % (path, included))
                elif module_of[included] == module_of[path]:
                    continue
                elif layer_of[included] >= layer_of[path]:
                    problems.append("%s (layer %d, %s) includes %s (layer %d, %s): not a lower layer" % (
                        path, layer_of[path], module_of[path], included, layer_of[included],
                        module_of[included]))
    for p in problems:
        print(p)
    if problems:
        return 1
    print("%d files in %d layers, every include goes down" % (len(layer_of), len(set(layer_of.values()))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
