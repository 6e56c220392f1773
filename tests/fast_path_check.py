#!/usr/bin/env python3
"""Converts every fixture and generated document with the tag loop's fast
path and without it (CRMSET2RDF_FAST=0) and requires the same output bytes,
standard output, standard error and exit status.

The documents: the example, the fuzz seeds and reproducers, every input of
the table of cases that is bytes (not the made ones of hundreds of
megabytes), well-formed and malformed documents of gen_docs.py, and the
benchmark's catalogue and dense export (bench/gen, when given). Each is
converted by one worker and by four on pieces of 97 bytes, as RDF/XML (the
format the fast path writes), with --check, and as RDF/XML in UTF-8 and
N-Triples (formats it leaves to the translator).

    fast_path_check.py --prog PATH [--gen PATH] [--count N]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cases  # noqa: E402
import gen_docs  # noqa: E402

TIMEOUT = 60
WORKERS = [{"CRMSET2RDF_THREADS": "1"}, {"CRMSET2RDF_THREADS": "4", "CRMSET2RDF_PIECE": "97"}]
FORMATS = [[], ["--check"], ["--to", "rdfxml-utf8"], ["--to", "ntriples", "--base", "http://b.example/", "--blank-prefix", "x"]]


def documents(count, gen, folder):
    root = os.path.dirname(HERE)
    for sub in ("examples", "fuzz/seeds", "fuzz/crashes"):
        d = os.path.join(root, sub)
        for name in sorted(os.listdir(d)):
            if name.endswith(".crm"):
                with open(os.path.join(d, name), "rb") as f:
                    yield sub + "/" + name, f.read()
    for case in cases.CASES:
        if isinstance(case.input, bytes) and not case.huge:
            yield "case %s/%s" % (case.group, case.name), case.input
    for i in range(count):
        yield "gen_docs well-formed %d" % i, gen_docs.well_formed("fast", i)[0]
        yield "gen_docs malformed %d" % i, gen_docs.malformed("fast", i)[0]
    if gen:
        for kind in ([], ["--dense"]):
            path = os.path.join(folder, "bench%s.crm" % "".join(kind))
            subprocess.run([gen] + kind + ["0.4", path], check=True, timeout=TIMEOUT)
            with open(path, "rb") as f:
                yield "bench/gen %s0.4 MB" % " ".join(kind), f.read()


def run(prog, args, env, folder, data):
    """Status, standard output, standard error and the output file's bytes."""
    inp = os.path.join(folder, "in.crm")
    out = os.path.join(folder, "out.rdf")
    with open(inp, "wb") as f:
        f.write(data)
    if os.path.exists(out):
        os.remove(out)
    command = [prog] + args + ([inp] if "--check" in args else [inp, out])
    try:
        p = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, cwd=folder, env=dict(os.environ, **env))
    except subprocess.TimeoutExpired:
        return ("timed out",)
    got = None
    if os.path.exists(out):
        with open(out, "rb") as f:
            got = f.read()
    return (p.returncode, p.stdout, p.stderr, got)


def compare(prog, name, data):
    faults = []
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-fast-") as folder:
        for workers in WORKERS:
            for args in FORMATS:
                fast = run(prog, args, dict(workers, CRMSET2RDF_FAST="1"), folder, data)
                general = run(prog, args, dict(workers, CRMSET2RDF_FAST="0"), folder, data)
                if fast != general or len(fast) == 1:
                    what = ["status", "stdout", "stderr", "output"]
                    differ = [what[k] for k in range(min(len(fast), len(general))) if fast[k] != general[k]]
                    faults.append("%s, %s %s: %s differ (fast %r..., general %r...)" % (
                        name, " ".join("%s=%s" % kv for kv in workers.items()), " ".join(args),
                        ", ".join(differ) or "timed out", repr(fast)[:300], repr(general)[:300]))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--gen", default="", help="bench/gen, for the benchmark's documents")
    ap.add_argument("--count", type=int, default=100, help="gen_docs.py documents of each kind")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-docs-") as folder:
        docs = list(documents(a.count, a.gen, folder))
    faults = []
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for f in pool.map(lambda d: compare(a.prog, *d), docs):
            faults += f
    for f in faults:
        print(f)
    print("fast_path_check: %d documents, each in %d ways with the fast path and without; %d differ" % (
        len(docs), len(WORKERS) * len(FORMATS), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
