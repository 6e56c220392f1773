#!/usr/bin/env python3
"""Checks the manual page: mandoc -Tlint and groff -ww report nothing, and at
no line length from 40 to 120 columns is a name hyphenated (an identifier,
element, class or property name, a path, the program's or a tool's name).

    manpage_test.py PAGE   (exit 77, with the reason: mandoc or groff missing)
"""
import re
import shutil
import subprocess
import sys

TIMEOUT = 60
# A word is a name when, without the punctuation around it, it has a
# character that running text has not, or is one of these.
NAMES = {"crmset2rdf", "CRMset", "SIGPIPE", "xmllint", "DIAGNOSTICS", "fileIn", "fileOut",
         "rapper", "iconv"}
NAME_CHARS = re.compile(r"[_.:/<>=\"0-9]")


def run(cmd):
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    return p.returncode, p.stdout, p.stderr


def main():
    page = sys.argv[1]
    missing = [tool for tool in ("mandoc", "groff") if not shutil.which(tool)]
    if missing:
        print("SKIP: not installed: %s (packages mandoc, groff)" % " ".join(missing))
        return 77
    faults = []
    for cmd in (["mandoc", "-Tlint", page], ["groff", "-ww", "-man", "-Tutf8", "-z", page]):
        rc, out, err = run(cmd)
        if rc or out or err:
            faults.append("%s: status %d: %s" % (" ".join(cmd), rc, (out + err).decode(errors="replace")))
    hyphenated = set()
    for width in range(40, 121):
        # Lines too narrow to fill are expected at small widths.
        rc, out, err = run(["groff", "-Wbreak", "-man", "-Tutf8", "-P-cbou", "-rLL=%dn" % width, page])
        if rc or err:
            faults.append("groff at %d columns: status %d: %s" % (width, rc, err.decode(errors="replace")))
            break
        lines = out.decode("utf-8").splitlines()
        for line, following in zip(lines, lines[1:]):
            if line.endswith("\u2010") and following.split():
                word = (line.split()[-1][:-1] + following.split()[0]).strip("\u201c\u201d(),;:.")
                if NAME_CHARS.search(word) or word in NAMES:
                    hyphenated.add("%s at %d columns" % (line.split()[-1] + following.split()[0], width))
    faults += ["hyphenated name: %s" % h for h in sorted(hyphenated)]
    for fault in faults:
        print("FAIL %s" % fault)
    if not faults:
        print("ok mandoc -Tlint and groff -ww clean; no name hyphenated at 40 to 120 columns")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
