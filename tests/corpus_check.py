#!/usr/bin/env python3
"""Converts generated documents and checks every run.

    corpus_check.py --prog PATH [--emulator CMD] [--count N] [--malformed N]
                    [--seed S] [--keep DIR]

Well-formed documents (gen_docs.py) must convert with status 0 and nothing on
standard output or error, into a file that xmllint accepts and from which
rapper reads, with no error and no warning, exactly the number of statements
the generator counted; rdflib must then read from it, with no warning, the
same statements as rapper (compared as decoded terms). Malformed ones must end
with status 0 or 1, never by a signal or a timeout, with nothing on standard
output, a message on standard error when the status is 1 and none when it is 0.

Every run has a time limit. Prints a short summary; the exit status is 1
when any check fails, 77 when xmllint or rapper is missing, or when rdflib is
missing and everything else passed. --keep DIR keeps the documents and
outputs there; a failing document can also be written again with gen_docs.py
and the same seed.
"""
import argparse
import concurrent.futures
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_docs  # noqa: E402
import rdflib_check  # noqa: E402
from run_cases import EMULATOR_TRIES  # noqa: E402

TIMEOUT = 10
BASE_URI = "http://example.org/base/"


def run(cmd, cwd):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b""


def convert(prefix, folder, name, doc):
    with open(os.path.join(folder, name + ".crm"), "wb") as f:
        f.write(doc)
    return run(prefix + [name + ".crm", name + ".rdf"], folder)


def status_text(rc):
    if rc is None:
        return "timed out after %d s" % TIMEOUT
    return "status %d" % rc


def check_well_formed(prefix, folder, seed, i):
    doc, triples = gen_docs.well_formed(seed, i)
    name = "good-%04d" % i
    rc, out, err = convert(prefix, folder, name, doc)
    if rc != 0 or out or err:
        return name, "%s, stdout %r, stderr %r" % (status_text(rc), out[:200], err[:200])
    rdf = os.path.join(folder, name + ".rdf")
    rc, out, err = run(["xmllint", "--noout", rdf], folder)
    if rc != 0 or out or err:
        return name, "xmllint: %s: %s" % (status_text(rc), (out + err)[:400].decode("latin-1"))
    rc, out, err = run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", rdf, BASE_URI], folder)
    if rc != 0 or err:
        return name, "rapper: %s: %s" % (status_text(rc), err[:400].decode("latin-1"))
    got = len(out.splitlines())
    if got != triples:
        return name, "rapper read %d statements, %d expected" % (got, triples)
    with open(os.path.join(folder, name + ".nt"), "wb") as f:
        f.write(out)
    return None, triples


def check_malformed(prefix, folder, seed, i):
    doc = gen_docs.malformed(seed, i)
    name = "bad-%04d" % i
    rc, out, err = convert(prefix, folder, name, doc)
    if rc not in (0, 1) or out or (rc == 1) != bool(err):
        return name, "%s, stdout %r, stderr %r" % (status_text(rc), out[:200], err[:200])
    return None, rc


def with_retries(tries, check, *args):
    """Runs a check up to `tries` times until it passes; also returns how
    many times it was repeated."""
    for attempt in range(tries):
        name, result = check(*args)
        if not name:
            break
    return name, result, attempt


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="", help="command that runs the program")
    ap.add_argument("--count", type=int, default=200, help="well-formed documents")
    ap.add_argument("--malformed", type=int, default=200, help="malformed documents")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--keep", help="folder that keeps the documents and outputs")
    args = ap.parse_args()

    if args.count:
        missing = [tool for tool in ("xmllint", "rapper") if not shutil.which(tool)]
        if missing:
            print("corpus_check: skipped, %s not found" % " and ".join(missing))
            return 77
    # A CMake list names the emulator and its arguments too.
    prefix = shlex.split(args.emulator.replace(";", " ")) + [os.path.abspath(args.prog)]
    os.environ.setdefault("WINEDEBUG", "-all")
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        folder_ctx = None
        folder = os.path.abspath(args.keep)
    else:
        folder_ctx = tempfile.TemporaryDirectory(prefix="crmset2rdf-corpus-")
        folder = folder_ctx.name

    python, no_rdflib = rdflib_check.find_interpreter() if args.count else (None, None)
    failures = []
    statements = 0
    agreed = agreed_statements = 0
    ended = {0: 0, 1: 0}
    tries = EMULATOR_TRIES if args.emulator else 1
    repeated = 0
    try:
        workers = min(16, len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            jobs = [(check, pool.submit(with_retries, tries, check, prefix, folder, args.seed, i))
                    for check, n in ((check_well_formed, args.count), (check_malformed, args.malformed))
                    for i in range(n)]
            for check, job in jobs:
                name, result, again = job.result()
                repeated += again
                if name:
                    failures.append((name, result))
                elif check is check_well_formed:
                    statements += result
                else:
                    ended[result] += 1
            # rdflib on every output that passed the other clients, in a few
            # processes of many documents each (starting rdflib takes time).
            passed = ["good-%04d" % i for i in range(args.count)]
            passed = [n for n in passed if n not in dict(failures)]
            if python and passed:
                chunks = [passed[k::workers] for k in range(min(workers, len(passed)))]
                pairs = [[(os.path.join(folder, n + ".rdf"), os.path.join(folder, n + ".nt")) for n in chunk]
                         for chunk in chunks]
                for chunk, results in zip(chunks, pool.map(
                        lambda p: rdflib_check.compare(python, p, BASE_URI), pairs)):
                    for name, result in zip(chunk, results):
                        if result.startswith("ok "):
                            agreed += 1
                            agreed_statements += int(result.split()[1])
                        else:
                            failures.append((name, result))
    finally:
        if folder_ctx:
            folder_ctx.cleanup()

    for name, why in failures:
        print("FAIL %s (seed %s): %s" % (name, args.seed, why))
    print("corpus_check: %d well-formed documents valid (%d statements), "
          "%d malformed ended with status 0 and %d with status 1; %d failures"
          % (args.count - sum(n.startswith("good") for n, _ in failures), statements,
             ended[0], ended[1], len(failures)))
    if python:
        print("corpus_check: rdflib (%s) read the same statements as rapper from %d documents (%d statements)"
              % (python, agreed, agreed_statements))
    if repeated:
        print("corpus_check: %d runs through the emulator were repeated" % repeated)
    if failures:
        return 1
    if no_rdflib:
        print("corpus_check: skipped rdflib: %s" % no_rdflib)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
