#!/usr/bin/env python3
"""The layers of src/, lowest first: a file includes only its own layer's
headers and lower ones, by their path from src/. Names each include that runs
up a layer or leaves the folders, and fails then."""
import os
import re
import sys

LAYERS = ["base", "scan", "formats", "translate", "pipeline", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]*)"', re.M)


def faults(src):
    found = []
    for folder, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            layer = rel.split("/")[0] if "/" in rel else None
            if layer not in LAYERS:
                found.append(f"{rel}: not in a layer's folder")
                continue
            with open(path, encoding="latin-1") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                to = target.split("/")[0] if "/" in target else None
                if to not in LAYERS:
                    found.append(f'{rel}: #include "{target}" is not in a layer\'s folder')
                elif not os.path.isfile(os.path.join(src, target)):
                    found.append(f'{rel}: #include "{target}" names no file')
                elif LAYERS.index(to) > LAYERS.index(layer):
                    found.append(f'{rel}: #include "{target}" runs up from {layer} to {to}')
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    found = faults(src)
    for line in found:
        print(line)
    if found:
        return 1
    print("layering: every include stays in its layer or goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
