#!/usr/bin/env python3
"""Converts the shipped example and has real parsers read the result: the
output must be well-formed XML, and its RDF triples exactly those in
examples/museum.nt.

    example_test.py PROG [EMULATOR]   (exit 77: no XML parser to check with)
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import EMULATOR_TRIES  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "museum.crm")
TRIPLES = os.path.join(HERE, "..", "examples", "museum.nt")


def main():
    prog = os.path.abspath(sys.argv[1])
    emulator = shlex.split(sys.argv[2]) if len(sys.argv) > 2 else []
    if not shutil.which("xmllint"):
        print("SKIP: xmllint is not installed")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "museum.rdf")
        for _ in range(EMULATOR_TRIES if emulator else 1):
            run = subprocess.run(emulator + [prog, EXAMPLE, out], stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            if run.returncode == 0 and not run.stdout and not run.stderr:
                break
        if run.returncode != 0 or run.stdout or run.stderr:
            print("conversion failed: status %d, stderr %r" % (run.returncode, run.stderr))
            return 1
        lint = subprocess.run(["xmllint", "--noout", out], capture_output=True, timeout=60)
        if lint.returncode != 0 or lint.stderr:
            print("xmllint: %s" % lint.stderr.decode(errors="replace"))
            return 1
        print("ok xmllint")
        if not shutil.which("rapper"):
            print("SKIP rapper: raptor2-utils is not installed")
            return 0
        rdf = subprocess.run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", out, "http://base.invalid/"],
                             capture_output=True, timeout=60)
        if rdf.returncode != 0 or rdf.stderr:
            print("rapper: %s" % rdf.stderr.decode(errors="replace"))
            return 1
        with open(TRIPLES, "rb") as f:
            expected = sorted(f.read().splitlines())
        got = sorted(rdf.stdout.splitlines())
        if got != expected:
            for line in sorted(set(expected) - set(got)):
                print("missing: %s" % line.decode())
            for line in sorted(set(got) - set(expected)):
                print("extra:   %s" % line.decode())
            return 1
        print("ok rapper: %d triples as expected" % len(got))
    return 0


if __name__ == "__main__":
    sys.exit(main())
