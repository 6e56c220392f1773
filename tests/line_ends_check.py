#!/usr/bin/env python3
"""A literal's line ends read the same in every format.

One row for every text over the alphabet {a, CR, LF} of length 1 to 5, each
the text of a literal of its own entity in one document. rapper reads the
rdfxml and the rdfxml-utf8 outputs as N-Triples; the converter's N-Triples
and Turtle (read by rapper too) must hold, entity by entity, the very same
literal: every line end and lone CR as an XML parser's line-end handling
makes it of what the RDF/XML output wrote.

    line_ends_check.py --prog PATH [--emulator CMD]

Exit 0 when every row agrees, 1 otherwise, 77 (skipped) without rapper.
"""
import argparse
import itertools
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
BASE = "http://example.org/base/"


def rows():
    for n in range(1, 6):
        for t in itertools.product([b"a", b"\r", b"\n"], repeat=n):
            yield b"".join(t)


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=TIMEOUT)
    return p.returncode, p.stdout, p.stderr


LINE = re.compile(rb'^<([^>]*)> <[^>]*P3[._]has_note> (".*"@en) \.$')


def literals(ntriples):
    """Entity IRI's last segment -> the literal as N-Triples writes it."""
    found = {}
    for line in ntriples.splitlines():
        m = LINE.match(line)
        if m:
            found[m.group(1).rsplit(b"/", 1)[-1]] = m.group(2)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="")
    a = ap.parse_args()
    if not shutil.which("rapper"):
        print("line_ends_check: skipped, not installed: rapper")
        return 77
    prog = shlex.split(a.emulator) + [os.path.abspath(a.prog)]
    texts = list(rows())
    body = b"".join(b"<CRM_Entity>r%d<in_class>E7 A</in_class><P3_has_note>%s</P3_has_note></CRM_Entity>" % (i, t)
                    for i, t in enumerate(texts))
    failed = 0
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "doc.crm")
        with open(src, "wb") as f:
            f.write(b"<CRMset>" + body + b"</CRMset>")
        read = {}
        for fmt, syntax in (("rdfxml", "rdfxml"), ("rdfxml-utf8", "rdfxml"), ("ntriples", "ntriples"),
                            ("turtle", "turtle")):
            out = os.path.join(d, "out." + fmt)
            rc, _, err = run(prog + ["--to", fmt, "--base", BASE, src, out], d)
            if rc != 0:
                print("line_ends_check: --to %s failed: %s" % (fmt, err.decode(errors="replace")))
                return 1
            rc, nt, err = run(["rapper", "-q", "-i", syntax, "-o", "ntriples", out, BASE], d)
            if rc != 0:
                print("line_ends_check: rapper refused %s: %s" % (fmt, err.decode(errors="replace")))
                return 1
            read[fmt] = literals(nt)
        for i, t in enumerate(texts):
            key = b"r%d" % i
            want = read["rdfxml"].get(key)
            for fmt in ("rdfxml-utf8", "ntriples", "turtle"):
                got = read[fmt].get(key)
                if got != want:
                    failed += 1
                    print("line_ends_check: %r: %s reads %r, rdfxml %r" % (t, fmt, got, want))
    print("line_ends_check: %d rows, %d failed" % (len(texts), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
