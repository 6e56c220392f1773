#!/usr/bin/env python3
"""N-Quads and TriG of several exports in one store.

Several exports (fixtures with a blank node at the same input offset and
literals of several languages, and generated documents) are converted to
N-Quads, each with its own --graph but one left to its default (its file:
IRI), and to TriG the same way (both with one --base, so that they name the
same IRIs), and to RDF/XML. The N-Quads files put together as `cat`
does are loaded into an Oxigraph store in memory; so are the TriG files.
Then, by SPARQL:
  - the graphs are the exports' ones, each holding as many statements as
    rapper reads (distinct) from the export's RDF/XML;
  - no statement is in the default graph, and the blank nodes are the
    exports' own, none shared between two exports;
  - the TriG store holds the N-Quads store's quads (blank nodes aside);
and N3.js and rapper parse each file and each concatenation, finding every
statement.
The N-Quads and TriG bytes are the same with four workers and tiny pieces.

    store_check.py --prog PATH [--emulator CMD] [--count N]

(N generated documents, loaded leniently: the generator makes IRIs that the
grammars allow but Oxigraph's RFC 3987 check refuses.)

Exit 0 when every check passes, 1 otherwise, 77 (skipped) when node, the
packages of tests/clients (npm ci --prefix tests/clients) or rapper are
missing.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_docs  # noqa: E402

TIMEOUT = 60
CLIENTS = os.path.join(HERE, "clients")
GRAPH = "http://example.org/graph/"
# N-Quads resolves identifiers against it and TriG states it: both then
# name the same IRIs.
BASE = ["--base", "http://example.org/b/"]


def entity(ident, cls, *props):
    return b"<CRM_Entity>" + ident + b"<in_class>" + cls + b"</in_class>" + b"".join(props) + b"</CRM_Entity>\n"


def prop(name, value, *inner):
    return b"<" + name + b">" + value + b"".join(inner) + b"</" + name + b">"


# Two exports alike up to their blank nodes, which stand at the same offsets:
# their labels must keep them apart. Greek text, quotes, a line end.
SAME_START = (b"<CRMset>\n" + entity(b"http://x/o1", b"E22 Obj", prop(b"P3_has_note", b"\xe1\xe2 \"q\"\r\nnext")) +
              entity(b"", b"E7 Activity", prop(b"P14_carried_out_by", b"http://x/a1")))
FIXTURES = [
    ("same-1", SAME_START + b"</CRMset>\n", ["--lang", "el"]),
    ("same-2", SAME_START + entity(b"o2", b"E7 Activity", prop(b"P46_x", b"", b"<in_class>E8 V</in_class>")) +
     b"</CRMset>\n", ["--lang", "de-CH"]),
    ("plain", b"<CRMset>\n" + entity(b"rel/1", b"E21 Person", prop(b"P3_has_note", b"none"),
                                     prop(b"P2_has_type", b"#t"), prop(b"P5_x", b"")) + b"</CRMset>\n",
     ["--lang", "none"]),
    ("empty", b"<CRMset></CRMset>\n", []),
]


class Failure(Exception):
    pass


def missing_clients():
    """True, after saying which, when node, rapper or the npm packages of
    tests/clients are not there: the caller is then skipped."""
    missing = [tool for tool in ["node", "rapper"] if not shutil.which(tool)]
    missing += ["npm package " + p for p in ["oxigraph", "n3"]
                if not os.path.isdir(os.path.join(CLIENTS, "node_modules", p))]
    if missing:
        print("skipped: missing %s (scripts/setup.sh test, or npm ci --prefix tests/clients)" % ", ".join(missing))
    return bool(missing)


def run(cmd, cwd, env=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        raise Failure("%s: timed out" % " ".join(cmd))
    return p.returncode, p.stdout, p.stderr


def convert(prog, folder, name, fmt, options, env=None):
    out = name + "." + fmt
    rc, _, err = run(prog + ["--to", fmt] + options + [name + ".crm", out], folder, env)
    if rc != 0:
        raise Failure("%s --to %s: status %s: %s" % (name, fmt, rc, err[:300]))
    with open(os.path.join(folder, out), "rb") as f:
        return out, f.read()


def rapper_count(folder, rdf):
    rc, out, err = run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", rdf, "http://example.org/b/"], folder)
    if rc != 0:
        raise Failure("rapper %s: status %s: %s" % (rdf, rc, err[:300]))
    return len(set(out.splitlines()))


def rapper_reads(folder, fmt, path):
    """The statements rapper reads from an N-Quads or TriG file."""
    rc, out, err = run(["rapper", "-q", "-i", fmt, "-o", "nquads", path, "http://example.org/b/"], folder)
    if rc != 0:
        raise Failure("rapper -i %s %s: status %s: %s" % (fmt, path, rc, err[:300]))
    return len(out.splitlines())


def load(folder, fmt, files, lenient):
    """The store's and N3.js's reading of `files` put together."""
    everything = "all." + fmt
    with open(os.path.join(folder, everything), "wb") as out:
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                out.write(f.read())
    rc, out, err = run(["node", os.path.join(CLIENTS, "store.cjs")] + (["--lenient"] if lenient else []) +
                       [fmt, everything] + files, folder)
    if rc != 0:
        raise Failure("store.cjs %s: status %s: %s" % (fmt, rc, err.decode("utf-8", "replace")[:600]))
    return json.loads(out), everything


def default_graph(prog, folder, name, emulated):
    """The graph that the export `name` gets by default: the file: IRI of its
    path. The native program makes it of the path as it stands; a Windows
    one run by an emulator sees the folder on a drive ("Z:" under Wine), so
    its IRI for a probe in the same folder gives that drive, and nothing else
    may differ."""
    path = os.path.join(folder, name + ".crm")
    if not emulated:
        return "file://" + path
    with open(os.path.join(folder, "probe.crm"), "wb") as f:
        f.write(b"<CRMset>" + entity(b"http://x/probe", b"E7 A") + b"</CRMset>\n")
    _, quads = convert(prog, folder, "probe", "nquads", [])
    words = quads.split()
    probe = words[3].decode("utf-8")[1:-1] if len(words) == 5 else ""
    tail = os.path.join(folder, "probe.crm")
    drive = probe[len("file://"):-len(tail)] if probe.startswith("file://") and probe.endswith(tail) else None
    if drive is None or not re.fullmatch(r"(/[A-Za-z]:)?", drive):
        raise Failure("probe --to nquads: the default graph of %s is %r" % (tail, probe))
    return "file://" + drive + path


def check(prog, folder, exports, lenient, emulated):
    problems = []
    graphs, triples, blanks = {}, {}, 0
    files = {"nquads": [], "trig": []}
    tiny = dict(os.environ, CRMSET2RDF_THREADS="4", CRMSET2RDF_PIECE="64")
    for k, (name, data, options) in enumerate(exports):
        with open(os.path.join(folder, name + ".crm"), "wb") as f:
            f.write(data)
        # One export keeps the default graph: its file: IRI.
        graph = GRAPH + name if k != 1 else default_graph(prog, folder, name, emulated)
        named = [] if k == 1 else ["--graph", graph]
        rdf, _ = convert(prog, folder, name, "rdfxml", options)
        triples[graph] = rapper_count(folder, rdf)
        for fmt in ["nquads", "trig"]:
            out, once = convert(prog, folder, name, fmt, options + named + BASE)
            files[fmt].append(out)
            _, again = convert(prog, folder, name, fmt, options + named + BASE, tiny)
            if again != once:
                problems.append("%s: %s differs with four workers and tiny pieces" % (name, fmt))
        with open(os.path.join(folder, files["nquads"][-1]), "rb") as f:
            blanks += len({t for line in f for t in line.split() if t.startswith(b"_:")})
        graphs[graph] = triples[graph]
    # An export that states nothing has no graph in a store.
    want = {g: n for g, n in graphs.items() if n}
    stores = {}
    for fmt in ["nquads", "trig"]:
        got, everything = load(folder, fmt, files[fmt], lenient)
        stores[fmt] = got
        if got["graphs"] != want:
            problems.append("%s: graphs %s, expected %s" % (fmt, got["graphs"], want))
        if got["inDefault"]:
            problems.append("%s: %d statements in the default graph" % (fmt, got["inDefault"]))
        if got["blanks"] != blanks:
            problems.append("%s: %d blank nodes in the store, the exports have %d" % (fmt, got["blanks"], blanks))
        total = sum(triples.values())
        if got["parsed"][everything] != total:
            problems.append("%s: N3.js read %d statements of all, expected %d" % (fmt, got["parsed"][everything], total))
        if rapper_reads(folder, fmt, everything) != total:
            problems.append("%s: rapper read %d statements of all, expected %d" %
                            (fmt, rapper_reads(folder, fmt, everything), total))
        for (name, _, _), out, graph in zip(exports, files[fmt], graphs):
            if got["parsed"][out] != triples[graph]:
                problems.append("%s: N3.js read %d statements, expected %d" % (out, got["parsed"][out], triples[graph]))
            if rapper_reads(folder, fmt, out) != triples[graph]:
                problems.append("%s: rapper read %d statements, expected %d" %
                                (out, rapper_reads(folder, fmt, out), triples[graph]))
    if stores["nquads"]["quads"] != stores["trig"]["quads"]:
        a, b = set(stores["nquads"]["quads"]), set(stores["trig"]["quads"])
        problems.append("the TriG store differs from the N-Quads store: only in N-Quads %s, only in TriG %s" %
                        (sorted(a - b)[:3], sorted(b - a)[:3]))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--count", type=int, default=6)
    args = ap.parse_args()
    if missing_clients():
        return 77
    prog = shlex.split(args.emulator) + [os.path.abspath(args.prog)]
    generated = [("gen-%02d" % i, gen_docs.well_formed(7, i)[0], []) for i in range(args.count)]
    problems = []
    # The generator's identifiers include IRIs that the grammars allow but
    # RFC 3987 does not: the store takes those leniently, the fixtures
    # strictly.
    for exports, lenient in [(FIXTURES, False), (generated, True)]:
        with tempfile.TemporaryDirectory() as folder:
            try:
                problems += check(prog, folder, exports, lenient, bool(args.emulator.strip()))
            except Failure as e:
                problems.append(str(e))
    n = len(FIXTURES) + len(generated)
    for p in problems:
        print("FAIL " + p)
    if problems:
        return 1
    print("store: %d exports as N-Quads and TriG, their graphs and statements as rapper reads them" % n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
