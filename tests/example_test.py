#!/usr/bin/env python3
"""Converts the shipped example and has real parsers read the result: the
output must be well-formed XML for xmllint, and rapper and rdflib must both
read from it exactly the triples in examples/museum.nt.

    example_test.py PROG [EMULATOR]

Exit 77 (skipped) when xmllint is missing, or when every check that could run
passed but rapper or rdflib is missing; the reason is printed.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rdflib_check  # noqa: E402
from run_cases import EMULATOR_TRIES  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "museum.crm")
TRIPLES = os.path.abspath(os.path.join(HERE, "..", "examples", "museum.nt"))
BASE = "http://base.invalid/"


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
        skipped = []
        # rdflib against the expected triples, and against rapper's reading
        # when there is one.
        pairs = [(out, TRIPLES)]
        if not shutil.which("rapper"):
            skipped.append("rapper: raptor2-utils is not installed")
        else:
            rdf = subprocess.run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", out, BASE],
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
            pairs.append((out, os.path.join(folder, "rapper.nt")))
            with open(pairs[-1][1], "wb") as f:
                f.write(rdf.stdout)
        python, why = rdflib_check.find_interpreter()
        if not python:
            skipped.append("rdflib: " + why)
        else:
            results = rdflib_check.compare(python, pairs, BASE)
            for (_, against), result in zip(pairs, results):
                if not result.startswith("ok "):
                    print("rdflib: %s" % result)
                    return 1
                print("ok rdflib (%s): %s triples, the same as %s" % (
                    python, result.split()[1], "rapper's" if against != TRIPLES else "expected"))
    for why in skipped:
        print("SKIP %s" % why)
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
