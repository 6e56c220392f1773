#!/usr/bin/env python3
"""The output formats against real clients, on the example, the formats'
fixture and generated documents (well-formed ones, and the malformed ones
that still convert with status 0).

For each document, with the default output OUT.rdf:
  - --to ntriples --base B states, as a set of triples, what
    `rapper -i rdfxml -o ntriples OUT.rdf B` reads (blank nodes up to
    renaming), and its bytes are the same with one worker and with four
    workers and tiny pieces;
  - --to rdfxml-utf8 is byte for byte the iconv recipe applied to OUT.rdf,
    xmllint reads it, and rapper reads the triples it reads from OUT.rdf;
  - rdflib reads our N-Triples, our Turtle (with --base B) and the UTF-8
    RDF/XML as the graph rapper reads from OUT.rdf;
  - Oxigraph (npm package oxigraph, installed in tests/clients), whose
    readers take only IRIs RFC 3987 allows, loads the UTF-8 RDF/XML, the
    N-Triples and the Turtle whole, and finds the triples rapper reads from
    OUT.rdf (as many different ones, when there are blank nodes).

And exports put together: files with a blank node at the same offset (one of
them a copy of another, one a file changed in place) label it apart, so that their N-Triples or Turtle
concatenated hold one node per file for rapper and rdflib; one file converted
again, or with four workers and tiny pieces, gives the same bytes; standard
input gives other labels on every run. --lang none and another tag reach
rapper and rdflib from every format.

    formats_check.py --prog PATH [--emulator CMD] [--count N] [--malformed N] [--seed S]

Exit 0 when every check passes, 1 otherwise, 77 (skipped) when xmllint,
rapper or iconv is missing, or when rdflib or Oxigraph is missing and the
rest passed.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_docs  # noqa: E402
import rdflib_check  # noqa: E402

TIMEOUT = 30
# Under load Wine now and then fails to start a program at all (status 1, no
# message, no output file). The program is deterministic, so a real fault
# repeats on every try.
EMULATOR_TRIES = 3
BASE = "http://example.org/base/dir/doc"
OXIGRAPH_LOAD = os.path.join(HERE, "clients", "oxigraph_load.js")
OXIGRAPH_PACKAGE = os.path.join(HERE, "clients", "node_modules", "oxigraph")
EXAMPLE = os.path.join(HERE, "..", "examples", "museum.crm")


def run(cmd, cwd, env=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, env=env)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rapper_lines(path, syntax, cwd):
    rc, out, err = run(["rapper", "-q", "-i", syntax, "-o", "ntriples", path, BASE], cwd)
    if rc != 0 or err:
        raise Failure("rapper -i %s %s: status %s: %s" % (syntax, os.path.basename(path), rc, err[:300]))
    return sorted(out.splitlines())


class Failure(Exception):
    pass


def oxigraph_missing():
    """Why Oxigraph cannot be run, or None."""
    if not shutil.which("node"):
        return "node is not installed"
    if not os.path.isdir(OXIGRAPH_PACKAGE):
        return "npm ci --prefix tests/clients has not been run"
    return None


OXIGRAPH = oxigraph_missing() is None


def oxigraph_lines(path, syntax, cwd):
    """The triples Oxigraph loads from `path`, in rapper's N-Triples form."""
    rc, out, err = run(["node", OXIGRAPH_LOAD, path, syntax, BASE], cwd)
    if rc != 0:
        raise Failure("oxigraph refuses %s (%s): status %s: %s" % (os.path.basename(path), syntax, rc, err[:300]))
    dumped = path + ".oxigraph.nt"
    with open(dumped, "wb") as f:
        f.write(out)
    return rapper_lines(dumped, "ntriples", cwd)


def check(prefix, folder, name, doc):
    """Runs the program in every format; returns the rdflib comparisons to
    make, None when the document fails to convert, or raises Failure."""
    crm = os.path.join(folder, name + ".crm")
    with open(crm, "wb") as f:
        f.write(doc)
    out = lambda ext: os.path.join(folder, name + ext)  # noqa: E731
    rc, _, err = run(prefix + [crm, out(".rdf")], folder)
    if rc != 0:
        if rc in (1,) and err:
            return None
        raise Failure("rdfxml: status %s: %s" % (rc, err[:300]))
    runs = [(".nt", ["--to", "ntriples", "--base", BASE], {}),
            (".4.nt", ["--to", "ntriples", "--base", BASE], {"CRMSET2RDF_THREADS": "4", "CRMSET2RDF_PIECE": "1"}),
            (".ttl", ["--to", "turtle", "--base", BASE], {}),
            (".utf8.rdf", ["--to", "rdfxml-utf8"], {})]
    for ext, options, env in runs:
        rc, o, err = run(prefix + options + [crm, out(ext)], folder, dict(os.environ, **env))
        if rc != 0 or o or err:
            raise Failure("%s: status %s, stdout %r, stderr %r" % (" ".join(options), rc, o[:200], err[:200]))
    if read(out(".nt")) != read(out(".4.nt")):
        raise Failure("ntriples: four workers with tiny pieces wrote other bytes than one run")
    iso = read(out(".rdf"))
    recipe = iso.decode("iso-8859-7").encode("utf-8").replace(b'encoding="ISO-8859-7"', b'encoding="UTF-8"', 1)
    if read(out(".utf8.rdf")) != recipe:
        raise Failure("rdfxml-utf8 is not the iconv recipe's bytes")
    rc, o, err = run(["xmllint", "--huge", "--noout", out(".utf8.rdf")], folder)
    if rc != 0 or o or err:
        raise Failure("xmllint rdfxml-utf8: %s" % (o + err)[:300])
    theirs = rapper_lines(out(".rdf"), "rdfxml", folder)
    if rapper_lines(out(".utf8.rdf"), "rdfxml", folder) != theirs:
        raise Failure("rapper reads other triples from rdfxml-utf8")
    with open(out(".rapper.nt"), "wb") as f:
        f.write(b"".join(line + b"\n" for line in theirs))
    ours = rapper_lines(out(".nt"), "ntriples", folder)
    rapper_lines(out(".ttl"), "turtle", folder)  # read without an error
    blank = any(b"_:" in line for line in theirs)
    if not blank and ours != theirs:
        missing = sorted(set(theirs) - set(ours))
        extra = sorted(set(ours) - set(theirs))
        raise Failure("ntriples: %d triples missing, %d extra, first %r" % (
            len(missing), len(extra), (missing or extra)[0]))
    if OXIGRAPH:
        for ext, syntax in ((".utf8.rdf", "rdfxml"), (".nt", "ntriples"), (".ttl", "turtle")):
            # A store holds a triple once: rapper repeats one the document states twice.
            got, want = set(oxigraph_lines(out(ext), syntax, folder)), set(theirs)
            if (len(got) != len(want)) if blank else (got != want):
                missing, extra = sorted(want - got), sorted(got - want)
                raise Failure("oxigraph reads other triples from %s: %d, %d expected; first %r" % (
                    ext, len(got), len(want), (missing or extra or [b""])[0]))
    # rdflib compares them all, and those with blank nodes up to renaming.
    return [[out(".nt"), "nt", out(".rapper.nt")], [out(".ttl"), "turtle", out(".rapper.nt")],
            [out(".utf8.rdf"), "xml", out(".rapper.nt")]]


# Entities without an identifier at the same offset of files of the same
# size; the third file is a copy of the first.
EXPORTS = [("a", b"<CRMset><CRM_Entity><in_class>E7 A</in_class><P3_has_note>one</P3_has_note></CRM_Entity>"
                 b"</CRMset>"),
           ("b", b"<CRMset><CRM_Entity><in_class>E7 A</in_class><P3_has_note>two</P3_has_note></CRM_Entity>"
                 b"</CRMset>"),
           ("c", None)]
EXPORTS_GRAPH = b"".join(b'_:x%d <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> '
                         b'<http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#E7.A> .\n'
                         b'_:x%d <http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#P3.has_note> "%s"@en .\n'
                         % (i, i, note) for i, note in enumerate([b"one", b"two", b"one"]))


def blank_labels(data):
    return {word for line in data.splitlines() for word in line.split() if word.startswith(b"_:")}


def check_exports(prefix, root):
    """The exports check above; returns the rdflib comparisons to make, or
    raises Failure."""
    folder = os.path.join(root, "exports")
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)  # noqa: E731

    def convert(options, source, target, env=None, stdin=None):
        cmd = prefix + options + [source, target]
        try:
            p = subprocess.run(cmd, cwd=folder, input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL,
                               capture_output=True, timeout=TIMEOUT, env=dict(os.environ, **(env or {})))
        except subprocess.TimeoutExpired:
            raise Failure("%s: timed out" % " ".join(options + [source]))
        if p.returncode != 0 or p.stdout or p.stderr:
            raise Failure("%s: status %s, stdout %r, stderr %r" % (" ".join(options + [source]), p.returncode,
                                                                   p.stdout[:200], p.stderr[:200]))
        return read(target)

    for name, doc in EXPORTS:
        with open(path(name + ".crm"), "wb") as f:
            f.write(doc if doc is not None else EXPORTS[0][1])
    outputs = {}
    for ext, fmt in [(".nt", "ntriples"), (".ttl", "turtle")]:
        outputs[ext] = [convert(["-t", fmt], path(name + ".crm"), path(name + ext)) for name, _ in EXPORTS]
        labels = [blank_labels(data) for data in outputs[ext]]
        if any(len(ls) != 1 for ls in labels) or len(set.union(*labels)) != len(EXPORTS):
            raise Failure("%s: blank node labels %r, expected one a file, none shared" % (fmt, labels))
        with open(path("all" + ext), "wb") as f:
            f.write(b"".join(outputs[ext]))
        # rapper keeps one node a label.
        nodes = blank_labels(b"\n".join(rapper_lines(path("all" + ext), fmt, folder)))
        if len(nodes) != len(EXPORTS):
            raise Failure("rapper reads %d blank nodes from the %s exports put together, not %d" % (
                len(nodes), fmt, len(EXPORTS)))
    again = convert(["-t", "ntriples"], path("a.crm"), path("a.again.nt"))
    if again != outputs[".nt"][0]:
        raise Failure("ntriples: one file converted twice gave other bytes")
    spread = convert(["-t", "ntriples"], path("a.crm"), path("a.4.nt"), {"CRMSET2RDF_THREADS": "4",
                                                                         "CRMSET2RDF_PIECE": "1"})
    if spread != outputs[".nt"][0]:
        raise Failure("ntriples: four workers with tiny pieces gave other labels than one")
    # --lang in every format, as readers take it.
    languages = []
    for lang, suffix in [("none", b""), ("de-CH-1996", b"@de-CH-1996")]:
        with open(path("graph-%s.nt" % lang), "wb") as f:
            f.write(EXPORTS_GRAPH.split(b"_:x1")[0].replace(b'"@en', b'"' + suffix))
        for ext, fmt, syntax, reader in [(".rdf", "rdfxml", "rdfxml", "xml"), (".u.rdf", "rdfxml-utf8", "rdfxml", "xml"),
                                         (".nt", "ntriples", "ntriples", "nt"), (".ttl", "turtle", "turtle", "turtle")]:
            target = path("a-%s%s" % (lang, ext))
            convert(["-t", fmt, "--lang", lang], path("a.crm"), target)
            notes = [line for line in rapper_lines(target, syntax, folder) if b"P3.has_note" in line]
            # (rapper writes the tags of RDF/XML in lower case: they are not case-sensitive.)
            if len(notes) != 1 or not notes[0].lower().endswith((b'"one"' + suffix + b" .").lower()):
                raise Failure("--lang %s, %s: rapper reads %r" % (lang, fmt, notes))
            languages.append([target, reader, path("graph-%s.nt" % lang)])
    # The file changed in place, its modification time with it: a new export
    # of it is another document.
    with open(path("a.crm"), "wb") as f:
        f.write(EXPORTS[1][1])
    status = os.stat(path("a.crm"))
    os.utime(path("a.crm"), ns=(status.st_atime_ns, status.st_mtime_ns + 10**9))
    changed = convert(["-t", "ntriples"], path("a.crm"), path("a.changed.nt"))
    if blank_labels(changed) & blank_labels(outputs[".nt"][0]):
        raise Failure("ntriples: a file changed in place kept its labels")
    piped = [blank_labels(convert(["-t", "ntriples"], "-", path("in%d.nt" % i), stdin=EXPORTS[0][1]))
             for i in range(2)]
    if len(piped[0] | piped[1]) != 2:
        raise Failure("standard input converted twice gave the labels %r" % piped)
    with open(path("graph.nt"), "wb") as f:
        f.write(EXPORTS_GRAPH)
    return [[path("all.nt"), "nt", path("graph.nt")], [path("all.ttl"), "turtle", path("graph.nt")]] + languages


def exports_with_retries(tries, prefix, folder):
    for attempt in range(tries):
        try:
            return check_exports(prefix, folder)
        except Failure as e:
            if attempt + 1 == tries:
                raise
            print("RETRY exports: %s" % e, flush=True)


def check_with_retries(tries, prefix, folder, name, doc):
    """check(), tried again after a failure, up to `tries` times in all."""
    for attempt in range(tries):
        try:
            return check(prefix, folder, name, doc)
        except Failure as e:
            if attempt + 1 == tries:
                raise
            print("RETRY %s: %s" % (name, e), flush=True)


def rdflib_main():
    """rdflib mode: reads [[path, format, ntriples], ...] from standard input and
    prints "ok N" or "FAIL why" for each."""
    import rdflib
    # References resolved as RFC 3986 resolves them, and rapper, and as the
    # N-Triples hold them: rdflib's own joins differ on a '#' in a fragment.
    rdflib_check.resolve_by_rfc3986()
    import rdflib.plugins.parsers.notation3 as turtle_reader
    turtle_reader.join = lambda base, ref: rdflib_check.resolve(base, ref)
    status = 0
    for path, fmt, ntriples in json.load(sys.stdin):
        try:
            got = rdflib_check.canonical(rdflib.Graph().parse(path, format=fmt, publicID=BASE))
            want = rdflib_check.canonical(rdflib.Graph().parse(ntriples, format="nt"))
            result = "ok %d" % len(got) if got == want else "FAIL %s: %d statements differ" % (
                path, len(got ^ want))
        except Exception as e:  # any parse error is a finding
            result = "FAIL rdflib cannot read %s: %s" % (path, " ".join(str(e).split()))
        status |= not result.startswith("ok ")
        print(result, flush=True)
    return status


def main():
    if sys.argv[1:2] == ["--rdflib"]:
        return rdflib_main()
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--malformed", type=int, default=100)
    ap.add_argument("--seed", default="15")
    args = ap.parse_args()
    missing = [t for t in ("xmllint", "rapper", "iconv") if not shutil.which(t)]
    if missing:
        print("formats_check: skipped, not installed: %s" % " ".join(missing))
        return 77
    prefix = shlex.split(args.emulator.replace(";", " ")) + [os.path.abspath(args.prog)]
    import format_cases  # the fixture
    docs = [("example", read(EXAMPLE)), ("fixture", format_cases.DOC), ("strict-iris", format_cases.STRICT_DOC)]
    docs += [("good-%04d" % i, gen_docs.well_formed(args.seed, i)[0]) for i in range(args.count)]
    docs += [("bad-%04d" % i, gen_docs.malformed(args.seed, i)[0]) for i in range(args.malformed)]
    failures, comparisons, converted = [], [], 0
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-formats-") as folder:
        workers = min(12, len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            tries = EMULATOR_TRIES if args.emulator else 1
            jobs = [(name, pool.submit(check_with_retries, tries, prefix, folder, name, doc)) for name, doc in docs]
            exports = pool.submit(exports_with_retries, tries, prefix, folder)
            for name, job in jobs:
                try:
                    result = job.result()
                except Failure as e:
                    failures.append("%s: %s" % (name, e))
                    continue
                if result is not None:
                    converted += 1
                    comparisons += result
            try:
                comparisons += exports.result()
            except Failure as e:
                failures.append("exports: %s" % e)
        python, no_rdflib = rdflib_check.find_interpreter()
        if python and comparisons:
            run_ = subprocess.run([python, os.path.abspath(__file__), "--rdflib"],
                                  input=json.dumps(comparisons).encode(), capture_output=True, timeout=900)
            lines = run_.stdout.decode("utf-8", "replace").splitlines()
            if len(lines) != len(comparisons):
                failures.append("rdflib: status %d, %d results for %d: %r" % (
                    run_.returncode, len(lines), len(comparisons), run_.stderr[-400:]))
            failures += [line for line in lines if not line.startswith("ok ")]
    for f in failures:
        print("FAIL " + f)
    print("formats_check: %d documents converted in every format and read alike, %d comparisons by rdflib, "
          "%d failures" % (converted, len(comparisons) if python else 0, len(failures)))
    if failures:
        return 1
    if not OXIGRAPH:
        print("formats_check: skipped oxigraph: %s" % oxigraph_missing())
        return 77
    if not python:
        print("formats_check: skipped rdflib: %s" % no_rdflib)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
