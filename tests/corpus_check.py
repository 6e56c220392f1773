#!/usr/bin/env python3
"""Converts generated documents and checks every run.

    corpus_check.py --prog PATH [--emulator CMD] [--count N] [--malformed N]
                    [--seed S] [--keep DIR]

Each document is converted twice: as it comes, and with 4 workers on pieces
of a few bytes each (CRMSET2RDF_THREADS, CRMSET2RDF_PIECE), which must give
the same status, standard output and error and output file.

Well-formed documents (gen_docs.py) must convert with status 0 and nothing on
standard output or error. Malformed ones must end with status 0 or 1, never
by a signal or a timeout, with nothing on standard output; with status 1,
standard error holds exactly one message of those the converter has (the
very one the generator expects, when it planted the fault), with status 0
none.

Every output of a status-0 run, of a well-formed document or a malformed
one, must be read by xmllint (--huge), by rapper with no error and no
warning, and by rdflib with no warning, and rdflib must read the same
statements as rapper (compared as decoded terms, blank nodes up to
renaming); from a well-formed document rapper must read exactly the number of
statements the generator counted, literals of exactly the values it wrote
(references XML has decoded, every other '&' and "]]>" as written), and as
subjects and objects exactly the IRIs of its identifiers that are not empty
(trailing blanks dropped, what no IRI holds percent-encoded), resolved
against the base by RFC 3986.

Every run has a time limit. Prints a short summary, with how many status-0
outputs each client refused; the exit status is 1 when any check fails, 77
when xmllint or rapper is missing, or when rdflib is missing and everything
else passed. --keep DIR keeps the documents and outputs there; a failing
document can also be written again with gen_docs.py and the same seed.
"""
import argparse
import concurrent.futures
import os
import re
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
CLIENTS = ("xmllint", "rapper", "rdflib")

# The messages a run may end with; TEXT and TAG are bytes of the input.
MESSAGES = [rb"No <CRMset> root in input file %s", rb"Unexpected end of input file %s", rb"Error in entity name .*",
            rb"Missing '_' in property name .*", rb"Accessing Entity Stack without elements",
            rb"Error in property name .*", rb"Error in text: byte 0x[0-9A-F]{2} cannot be written in XML",
            rb"Unexpected end tag .*", rb"Unexpected tag .*",
            rb"Error in text: byte 0x[89][0-9A-F] is not a character of iso-8859-7",
            rb"Error in text: character U\+[0-9A-F]{4,6} cannot be written in XML", rb"Error in identifier .*",
            rb"Unsupported encoding .* declared in %s: use --from"]
MESSAGE_START = re.compile(rb"\n(?:Unexpected |Error |Missing |Accessing |No <CRMset> |Unsupported )")


def run(cmd, cwd, env=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT,
                           env=dict(os.environ, **env) if env else None)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b""


def convert(prefix, folder, name, doc, i):
    """Converts the document, and again with several workers on pieces of a
    few bytes; returns the first run's status, standard output and error,
    and why the second differs, or None."""
    with open(os.path.join(folder, name + ".crm"), "wb") as f:
        f.write(doc)
    first = run(prefix + [name + ".crm", name + ".rdf"], folder)
    env = {"CRMSET2RDF_THREADS": "4", "CRMSET2RDF_PIECE": str(16 + i % 200)}
    second = run(prefix + [name + ".crm", name + ".pieces.rdf"], folder, env)
    outputs = []
    for out in (name + ".rdf", name + ".pieces.rdf"):
        path = os.path.join(folder, out)
        if os.path.exists(path):
            with open(path, "rb") as f:
                outputs.append(f.read())
        else:
            outputs.append(None)
    differ = None
    if first + (outputs[0],) != second + (outputs[1],):
        differ = "with 4 workers on pieces of %s bytes: %s, stdout %r, stderr %r, %s output" % (
            env["CRMSET2RDF_PIECE"], status_text(second[0]), second[1][:100], second[2][:200],
            "the same" if outputs[0] == outputs[1] else "another")
    return first + (differ,)


def status_text(rc):
    if rc is None:
        return "timed out after %d s" % TIMEOUT
    return "status %d" % rc


class Outcome:
    """What the checks found for one document."""

    def __init__(self, name):
        self.name = name
        self.failure = None      # why the run itself failed a check
        self.status = None
        self.refused = {}        # client: why it refused the output
        self.triples = None      # statements rapper read
        self.expected = None     # statements the generator counted
        self.differ = False      # rapper and rdflib read different statements

    def failures(self):
        found = [self.failure] if self.failure else []
        found += ["%s refused the output: %s" % (c, self.refused[c]) for c in CLIENTS if c in self.refused]
        if self.expected is not None and self.triples is not None and self.triples != self.expected:
            found.append("rapper read %d statements, %d expected" % (self.triples, self.expected))
        return found


def read_with_clients(folder, outcome):
    """xmllint and rapper on the output of a status-0 run; rapper's
    statements are kept for rdflib's comparison."""
    rdf = os.path.join(folder, outcome.name + ".rdf")
    rc, out, err = run(["xmllint", "--noout", "--huge", rdf], folder)
    if rc != 0 or out or err:
        outcome.refused["xmllint"] = "%s: %s" % (status_text(rc), (out + err)[:400].decode("latin-1"))
    rc, out, err = run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", rdf, BASE_URI], folder)
    if rc != 0 or err:
        outcome.refused["rapper"] = "%s: %s" % (status_text(rc), err[:400].decode("latin-1"))
        return
    outcome.triples = len(out.splitlines())
    with open(os.path.join(folder, outcome.name + ".nt"), "wb") as f:
        f.write(out)


def f_nt(folder, outcome):
    with open(os.path.join(folder, outcome.name + ".nt"), "rb") as f:
        return f.read()


def literals(ntriples):
    """The values of the literals in rapper's N-Triples (which escapes every
    character beyond ASCII)."""
    found = []
    for line in ntriples.splitlines():
        first = line.find(b'"')
        if first >= 0:
            last = line.rindex(b'"')
            found.append(line[first + 1:last].decode("ascii").encode("latin-1").decode("unicode_escape"))
    return found


RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
IRI = re.compile(rb"<([^>]*)>")


def subject_and_object_iris(ntriples):
    """The IRIs of rapper's N-Triples that name a subject or an object,
    other than a class."""
    found = set()
    for line in ntriples.splitlines():
        line = line.split(b'"')[0]                  # a literal's text may hold "<...>"
        terms = [t.decode("ascii").encode("latin-1").decode("unicode_escape") for t in IRI.findall(line)]
        if line.startswith(b"<"):
            found.add(terms.pop(0))
        if len(terms) == 2 and terms[0] != RDF_TYPE:
            found.add(terms[1])
    return found


def check_well_formed(prefix, folder, seed, i):
    doc, triples, values, identifiers = gen_docs.well_formed_in_full(seed, i)
    outcome = Outcome("good-%04d" % i)
    outcome.expected = triples
    rc, out, err, differ = convert(prefix, folder, outcome.name, doc, i)
    outcome.status = rc
    if rc != 0 or out or err:
        outcome.failure = "%s, stdout %r, stderr %r" % (status_text(rc), out[:200], err[:200])
    outcome.failure = outcome.failure or differ
    if rc == 0:
        read_with_clients(folder, outcome)
    if outcome.triples is not None and not outcome.failure:
        got = sorted(literals(f_nt(folder, outcome)))
        if got != sorted(values):
            missing, extra = sorted(set(values) - set(got)), sorted(set(got) - set(values))
            outcome.failure = "rapper read other literals (%d, %d expected): %r expected, %r read" % (
                len(got), len(values), missing[:1], extra[:1])
            return outcome
        got = subject_and_object_iris(f_nt(folder, outcome))
        expected = {rdflib_check.resolve(BASE_URI, iri) for iri in identifiers}
        if got != expected:
            outcome.failure = "rapper read other IRIs (%d, %d expected): %r expected, %r read" % (
                len(got), len(expected), sorted(expected - got)[:1], sorted(got - expected)[:1])
    return outcome


def message_fault(err, expected, path):
    """Why the standard error of a status-1 run is not the one message it
    must be, or None."""
    if expected is not None:
        expected = expected.replace(gen_docs.INPUT, path)
        return None if err == expected else "message %r, expected %r" % (err[:300], expected[:300])
    patterns = [m % re.escape(path) if b"%s" in m else m for m in MESSAGES]
    if not re.fullmatch(rb"(?s)(?:%s)\n" % b"|".join(patterns), err):
        return "not a message of the converter: %r" % err[:300]
    if MESSAGE_START.search(err[:-1]):
        return "more than one message: %r" % err[:300]
    return None


def check_malformed(prefix, folder, seed, i):
    doc, expected = gen_docs.malformed(seed, i)
    outcome = Outcome("bad-%04d" % i)
    rc, out, err, differ = convert(prefix, folder, outcome.name, doc, i)
    outcome.status = rc
    why = None
    if rc not in (0, 1) or out:
        why = "%s, stdout %r, stderr %r" % (status_text(rc), out[:200], err[:200])
    elif rc == 0 and (err or expected is not None):
        why = "status 0, stderr %r, expected %r" % (err[:200], expected)
    elif rc == 1:
        why = message_fault(err, expected, os.fsencode(outcome.name + ".crm"))
    outcome.failure = why or differ
    if rc == 0:
        read_with_clients(folder, outcome)
    return outcome


def with_retries(tries, check, *args):
    """Runs a check up to `tries` times until it passes; also returns how
    many times it was repeated."""
    for attempt in range(tries):
        outcome = check(*args)
        if not outcome.failures():
            break
    return outcome, attempt


def read_with_rdflib(python, pool, workers, folder, outcomes):
    """rdflib on every status-0 output, in a few processes of many documents
    each (starting rdflib takes time); compared with rapper's reading where
    rapper read the document. Returns how many documents it compared."""
    todo = [o for o in outcomes if o.status == 0]
    chunks = [todo[k::workers] for k in range(min(workers, len(todo)))]
    pairs = [[(os.path.join(folder, o.name + ".rdf"),
               None if "rapper" in o.refused else os.path.join(folder, o.name + ".nt")) for o in chunk]
             for chunk in chunks]
    compared = 0
    for chunk, results in zip(chunks, pool.map(lambda p: rdflib_check.compare(python, p, BASE_URI), pairs)):
        for outcome, result in zip(chunk, results):
            if result.startswith("FAIL rdflib "):
                outcome.refused["rdflib"] = result[len("FAIL rdflib "):]
            elif result.startswith("FAIL "):
                outcome.failure = outcome.failure or "rapper and rdflib read different statements: " + result[5:]
                outcome.differ = True
            elif "rapper" not in outcome.refused:
                compared += 1
    return compared


def summary(outcomes, rdflib_ran):
    """How many status-0 outputs each client refused."""
    done = [o for o in outcomes if o.status == 0]
    good = sum(o.name.startswith("good") for o in done)
    counts = ", ".join("%s %d" % (c, sum(c in o.refused for o in done))
                       for c in CLIENTS if c != "rdflib" or rdflib_ran)
    print("corpus_check: %d status-0 outputs (%d of well-formed documents, %d of malformed ones): "
          "%d refused by a client (%s); %d read by rapper and rdflib as different statements; "
          "%d well-formed ones with a wrong statement count"
          % (len(done), good, len(done) - good, sum(bool(o.refused) for o in done), counts,
             sum(o.differ for o in done),
             sum(o.expected is not None and o.triples is not None and o.triples != o.expected
                 for o in done)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="", help="command that runs the program")
    ap.add_argument("--count", type=int, default=200, help="well-formed documents")
    ap.add_argument("--malformed", type=int, default=200, help="malformed documents")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--keep", help="folder that keeps the documents and outputs")
    args = ap.parse_args()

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

    python, no_rdflib = rdflib_check.find_interpreter()
    tries = EMULATOR_TRIES if args.emulator else 1
    repeated = 0
    outcomes = []
    compared = 0
    try:
        workers = min(16, len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            jobs = [pool.submit(with_retries, tries, check, prefix, folder, args.seed, i)
                    for check, n in ((check_well_formed, args.count), (check_malformed, args.malformed))
                    for i in range(n)]
            for job in jobs:
                outcome, again = job.result()
                repeated += again
                outcomes.append(outcome)
            if python:
                compared = read_with_rdflib(python, pool, workers, folder, outcomes)
    finally:
        if folder_ctx:
            folder_ctx.cleanup()

    failed = 0
    for outcome in outcomes:
        for why in outcome.failures():
            print("FAIL %s (seed %s): %s" % (outcome.name, args.seed, why))
        failed += bool(outcome.failures())
    good = [o for o in outcomes if o.name.startswith("good")]
    bad = [o for o in outcomes if o.name.startswith("bad")]
    print("corpus_check: %d well-formed documents converted and read (%d statements); "
          "%d malformed ended with status 0 and %d with status 1; %d documents failed"
          % (sum(not o.failures() for o in good), sum(o.triples or 0 for o in good if not o.failures()),
             sum(o.status == 0 for o in bad), sum(o.status == 1 for o in bad), failed))
    summary(outcomes, bool(python))
    if python:
        print("corpus_check: rdflib (%s) read the same statements as rapper from %d documents"
              % (python, compared))
    if repeated:
        print("corpus_check: %d runs through the emulator were repeated" % repeated)
    if failed:
        return 1
    if no_rdflib:
        print("corpus_check: skipped rdflib: %s" % no_rdflib)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
