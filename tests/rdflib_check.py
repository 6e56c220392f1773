#!/usr/bin/env python3
"""Has Python's rdflib read RDF/XML documents and compares the statements it
finds with those of an N-Triples document of each (rapper's reading).

Terms are compared decoded, not as text: rapper writes every non-ASCII
character as a \\u escape, rdflib decodes the ISO-8859-7 bytes itself. Blank
nodes, when there are any, are compared up to renaming. rdflib's RDF/XML
reader resolves identifiers with Python's urljoin, which departs from RFC
3986 (it drops a ';' that ends a path, folds "//" in a relative path, reads
"http:x" as relative to an http base and leaves "/../" in an absolute one);
here it resolves them by RFC 3986, as rapper does, so that what is compared
is how the two read the document.

As a program, run by an interpreter that can import rdflib:

    rdflib_check.py BASE_URI < PAIRS

PAIRS is a JSON list of [RDF/XML path, N-Triples path]; for each pair one line
is printed, "ok N" (N statements, the same in both) or "FAIL why" on one
line: "FAIL rdflib ..." when rdflib refuses the document, "FAIL PATH: ..."
when it reads other statements. A warning or error that rdflib logs while
reading a document fails it. With null for the N-Triples path, the document
is only read.
The exit status is 0 when every pair agrees, 1 otherwise.

As a module, find_interpreter() names an interpreter that can import rdflib
(this one, or the system's /usr/bin/python3, which sees the distribution's
python3-rdflib when another Python comes first on PATH), and compare() runs
this program there.
"""
import json
import os
import re
import shutil
import subprocess
import sys

CANDIDATES = [sys.executable, "/usr/bin/python3", shutil.which("python3") or ""]


def find_interpreter():
    """Returns (interpreter, None), or (None, why none can import rdflib)."""
    tried = []
    for python in CANDIDATES:
        if not python or python in tried or not os.access(python, os.X_OK):
            continue
        tried.append(python)
        try:
            if subprocess.run([python, "-c", "import rdflib"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60).returncode == 0:
                return python, None
        except subprocess.TimeoutExpired:
            pass
    return None, "no Python here can import rdflib (package python3-rdflib); tried %s" % ", ".join(tried)


def compare(python, pairs, base, timeout=600):
    """Runs the check on [(rdfxml, ntriples), ...]; returns one result line a
    pair ("ok N" or "FAIL why"), or raises RuntimeError when the check itself
    does not run through."""
    run = subprocess.run([python, os.path.abspath(__file__), base], input=json.dumps(pairs).encode(),
                         capture_output=True, timeout=timeout)
    lines = run.stdout.decode("utf-8", "replace").splitlines()
    if run.returncode not in (0, 1) or len(lines) != len(pairs) or run.stderr:
        raise RuntimeError("rdflib check: status %d, %d results for %d documents, stderr %r"
                           % (run.returncode, len(lines), len(pairs), run.stderr[:400]))
    return lines


URI_REFERENCE = re.compile(r"^(?:([A-Za-z][A-Za-z0-9+.-]*):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$", re.S)


def remove_dot_segments(path):
    out = []
    while path:
        if path.startswith("../"):
            path = path[3:]
        elif path.startswith("./"):
            path = path[2:]
        elif path.startswith("/./"):
            path = path[2:]
        elif path == "/.":
            path = "/"
        elif path.startswith("/../"):
            path = path[3:]
            out = out[:-1]
        elif path == "/..":
            path = "/"
            out = out[:-1]
        elif path in (".", ".."):
            path = ""
        else:
            cut = path.find("/", 1)
            cut = len(path) if cut < 0 else cut
            out.append(path[:cut])
            path = path[cut:]
    return "".join(out)


def resolve(base, ref, allow_fragments=True):
    """RFC 3986, section 5.2: the target of reference `ref` against `base`."""
    rs, ra, rp, rq, rf = URI_REFERENCE.match(ref).groups()
    bs, ba, bp, bq, _ = URI_REFERENCE.match(base).groups()
    if rs is not None:
        ts, ta, tp, tq = rs, ra, remove_dot_segments(rp), rq
    else:
        ts = bs
        if ra is not None:
            ta, tp, tq = ra, remove_dot_segments(rp), rq
        else:
            ta = ba
            if rp == "":
                tp, tq = bp, (rq if rq is not None else bq)
            else:
                if rp.startswith("/"):
                    tp = remove_dot_segments(rp)
                elif ba is not None and bp == "":
                    tp = remove_dot_segments("/" + rp)
                else:
                    tp = remove_dot_segments(bp[:bp.rfind("/") + 1] + rp)
                tq = rq
    return "".join([ts + ":" if ts is not None else "", "//" + ta if ta is not None else "", tp,
                    "?" + tq if tq is not None else "", "#" + rf if rf is not None else ""])


def resolve_by_rfc3986():
    import rdflib.plugins.parsers.rdfxml as reader
    if hasattr(reader, "urljoin"):
        reader.urljoin = resolve


def canonical(graph):
    from rdflib import BNode
    from rdflib.compare import to_canonical_graph
    if any(isinstance(term, BNode) for triple in graph for term in triple):
        graph = to_canonical_graph(graph)
    return set(graph)


def check_pair(rdfxml, ntriples, base, logged):
    import rdflib
    del logged[:]
    mine = rdflib.Graph()
    try:
        mine.parse(rdfxml, format="xml", publicID=base)
    except Exception as e:  # any parse error is a finding
        return "FAIL rdflib cannot read %s: %s" % (rdfxml, " ".join(str(e).split()))
    if logged:
        return "FAIL rdflib reading %s: %s" % (rdfxml, logged[0])
    if ntriples is None:
        return "ok %d" % len(mine)
    theirs = rdflib.Graph()
    theirs.parse(ntriples, format="nt")
    got, expected = canonical(mine), canonical(theirs)
    if got != expected:
        missing, extra = sorted(expected - got), sorted(got - expected)
        first = ("missing %s" % " ".join(t.n3() for t in missing[0])) if missing else \
                ("extra %s" % " ".join(t.n3() for t in extra[0]))
        return "FAIL %s: %d statements missing, %d extra, first %s" % (
            rdfxml, len(missing), len(extra), first.encode("unicode_escape").decode())
    return "ok %d" % len(got)


def main():
    import logging

    class Keep(logging.Handler):
        def emit(self, record):
            logged.append(" ".join(record.getMessage().split()))

    logged = []
    logging.getLogger("rdflib").addHandler(Keep(logging.WARNING))
    logging.getLogger("rdflib").propagate = False
    resolve_by_rfc3986()
    base = sys.argv[1]
    status = 0
    for rdfxml, ntriples in json.load(sys.stdin):
        result = check_pair(rdfxml, ntriples, base, logged)
        status |= not result.startswith("ok ")
        print(result, flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
