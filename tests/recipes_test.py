#!/usr/bin/env python3
"""Runs the recipes of the README's "Loading the output" section, as written
there, with the program on PATH, and checks what each one gives:

  1. rapper to N-Triples: exactly the triples of examples/museum.nt;
  2. the UTF-8 pipe: the example's output re-encoded byte for byte, with the
     declaration rewritten; xmllint reads it cleanly, and rapper and rdflib
     both read exactly the triples of the ISO-8859-7 original;
  3. the folder on every core: each output next to its input and equal to
     a direct conversion of it, a failing document named, status 123;
  4. the commands of the section "Output formats": N-Triples, Turtle and
     UTF-8 RDF/XML that rapper reads as the example's triples, the last
     byte for byte the UTF-8 recipe's;
  5. several exports in one store: N-Quads of each with its graph, loaded
     into Oxigraph (the npm packages of tests/clients), each graph printed
     with its statements.
  6. a whole collection in one run: a folder of exports (one in a subfolder,
     a .txt file left alone) as one N-Quads file with a graph for each
     export, named after its file, loaded into Oxigraph; the count of
     exports converted, and each graph with the statements of the export's
     own conversion.

    recipes_test.py PROG

Exit 77 (skipped), with the reason, when a tool is missing, or when rdflib,
node or Oxigraph is missing and everything else passed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import rdflib_check  # noqa: E402

ROOT = os.path.join(HERE, "..")
EXAMPLE = os.path.join(ROOT, "examples", "museum.crm")
TRIPLES = os.path.abspath(os.path.join(ROOT, "examples", "museum.nt"))
BASE = "http://base.invalid/"
TIMEOUT = 60
TOOLS = ["bash", "sh", "rapper", "xmllint", "iconv", "sed", "find", "xargs", "nproc"]

# The folder recipe's documents: name, text (two of them in a folder whose
# name has a space, one that fails).
ENTITY = b"<CRM_Entity>http://example.org/%s<in_class>E22 Man-Made_Object</in_class>%s</CRM_Entity>"
FOLDER_DOCS = [
    ("exports/a.crm", b"<CRMset>" + ENTITY % (b"a", b"<P3_has_note>\xc1\xe8\xde\xed\xe1</P3_has_note>")
     + b"</CRMset>"),
    ("exports/room 7/b.crm", b"<CRMset>\r\n" + ENTITY % (b"b", b"<P2_has_type>http://example.org/t</P2_has_type>")
     + b"\r\n</CRMset>\r\n"),
    ("exports/room 7/c.crm", b"<CRMset>" + b"".join(ENTITY % (b"c%d" % i, b"") for i in range(200)) + b"</CRMset>"),
    ("exports/bad.crm", b"<CRMset>" + ENTITY % (b"d", b"<P3note>x</P3note>") + b"</CRMset>"),
]
FOLDER_ERR = {b"Missing '_' in property name P3note", b"failed: exports/bad.crm"}
# The store recipe's exports: the example, and two small ones with a blank
# node at the same offset.
BLANK = b"<CRMset><CRM_Entity><in_class>E7 Activity</in_class><P3_has_note>%s</P3_has_note></CRM_Entity></CRMset>"
STORE_DOCS = [("exports/a.crm", BLANK % b"one"), ("exports/b.crm", BLANK % b"two")]
# The collection recipe's exports: the store recipe's, one in a subfolder with
# a name to percent-encode, and a text file that is no export.
COLLECTION_DOCS = STORE_DOCS + [("exports/room 7/c+1.xml", BLANK % b"three"),
                                ("exports/notes.txt", BLANK % b"not an export")]
COLLECTION_BASE = "http://example.org/exports/"
CLIENTS = os.path.join(HERE, "clients", "node_modules")


def recipes(title="Loading the output"):
    """The shell blocks of the README's section `title`."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## %s\n(.*?)(?=^## )" % re.escape(title), text, re.M | re.S).group(1)
    return re.findall(r"^```sh\n(.*?)^```\n", section, re.M | re.S)


def read(path):
    """The file's bytes; none when a recipe did not write it."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def sh(script, cwd, env):
    run = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=cwd, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    return run.returncode, run.stdout, run.stderr


def rapper_lines(path, syntax="rdfxml"):
    run = subprocess.run(["rapper", "-q", "-i", syntax, "-o", "ntriples", path, BASE],
                         capture_output=True, timeout=TIMEOUT)
    return run.returncode, sorted(run.stdout.splitlines()), run.stderr


def main():
    prog = os.path.abspath(sys.argv[1])
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    python, why = rdflib_check.find_interpreter()
    if missing:
        print("SKIP: not installed: %s" % " ".join(missing))
        return 77
    blocks = recipes()
    if len(blocks) != 5 or "rapper" not in blocks[0] or "iconv" not in blocks[1] or "xargs" not in blocks[2] \
            or "oxigraph" not in blocks[3] or "-o collection.nq" not in blocks[4]:
        print("README: expected the N-Triples, UTF-8, folder, store and collection recipes, found %d blocks"
              % len(blocks))
        return 1
    no_store = None if shutil.which("node") and os.path.isdir(os.path.join(CLIENTS, "oxigraph")) else \
        "node or tests/clients/node_modules/oxigraph missing (npm ci --prefix tests/clients)"
    expected = sorted(read(TRIPLES).splitlines())
    faults = []
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-recipes-") as folder:
        os.mkdir(os.path.join(folder, "bin"))
        os.symlink(prog, os.path.join(folder, "bin", "crmset2rdf"))
        env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
        shutil.copy(EXAMPLE, os.path.join(folder, "museum.crm"))
        run = subprocess.run([prog, "museum.crm", "museum.rdf"], cwd=folder, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=TIMEOUT)
        if run.returncode or run.stdout or run.stderr:
            print("converting the example: status %d, stderr %r" % (run.returncode, run.stderr))
            return 1
        original = read(os.path.join(folder, "museum.rdf"))

        # 1. N-Triples.
        rc, out, err = sh(blocks[0], folder, env)
        got = sorted(read(os.path.join(folder, "museum.nt")).splitlines())
        if (rc, out, err) != (0, b"", b"") or got != expected:
            faults.append("N-Triples recipe: status %d, stderr %r, %d triples of %d expected, %d equal"
                          % (rc, err, len(got), len(expected), len(set(got) & set(expected))))
        else:
            print("ok N-Triples recipe: %d triples as expected" % len(got))

        # 2. UTF-8: bytes, then the three clients.
        rc, out, err = sh(blocks[1], folder, env)
        utf8 = os.path.join(folder, "museum-utf8.rdf")
        got = read(utf8)
        first, rest = original.split(b"\r\n", 1)
        want = first.replace(b'encoding="ISO-8859-7"', b'encoding="UTF-8"') + b"\r\n" + \
            rest.decode("iso-8859-7").encode("utf-8")
        lint = subprocess.run(["xmllint", "--noout", utf8], capture_output=True, timeout=TIMEOUT)
        rrc, rlines, rerr = rapper_lines(utf8)
        if (rc, out, err) != (0, b"", b"") or got != want or not got.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n'):
            faults.append("UTF-8 recipe: status %d, stderr %r, %d bytes, %d expected, equal: %s"
                          % (rc, err, len(got), len(want), got == want))
        elif lint.returncode or lint.stdout or lint.stderr:
            faults.append("UTF-8 recipe: xmllint: %r" % lint.stderr[:400])
        elif (rrc, rerr, rlines) != (0, b"", expected):
            faults.append("UTF-8 recipe: rapper: status %d, %r, %d triples" % (rrc, rerr[:400], len(rlines)))
        elif not python:
            print("ok UTF-8 recipe: %d bytes as expected; xmllint clean; rapper read the %d triples "
                  "of the original" % (len(got), len(expected)))
        else:
            results = rdflib_check.compare(python, [(utf8, TRIPLES), (os.path.join(folder, "museum.rdf"), TRIPLES)],
                                           BASE)
            if results[0] != results[1] or not results[0].startswith("ok "):
                faults.append("UTF-8 recipe: rdflib: %s; on the original: %s" % tuple(results))
            else:
                print("ok UTF-8 recipe: %d bytes as expected; xmllint clean; rapper and rdflib (%s) "
                      "read the %d triples of the original" % (len(got), python, len(expected)))

        # 3. A folder of documents.
        for name, doc in FOLDER_DOCS:
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(doc)
        rc, out, err = sh(blocks[2], folder, env)
        outputs = sorted(os.path.relpath(os.path.join(d, n), folder)
                         for d, _, names in os.walk(os.path.join(folder, "exports")) for n in names
                         if n.endswith(".rdf"))
        wrong = []
        for name, doc in FOLDER_DOCS:
            direct = subprocess.run([prog, "/dev/stdin", "/dev/stdout"], input=doc, capture_output=True,
                                    timeout=TIMEOUT).stdout
            path = os.path.join(folder, name[:-len(".crm")] + ".rdf")
            if not os.path.exists(path) or read(path) != direct:
                wrong.append(name)
        if (rc, out, set(err.splitlines()), len(err.splitlines())) != (123, b"", FOLDER_ERR, 2) or wrong \
                or outputs != sorted(n[:-len(".crm")] + ".rdf" for n, _ in FOLDER_DOCS):
            faults.append("folder recipe: status %d, stderr %r, outputs %s, differing from a direct run %s"
                          % (rc, err, outputs, wrong))
        else:
            print("ok folder recipe: %d documents, each output next to its input and as converted "
                  "directly; the failing one named, status 123" % len(FOLDER_DOCS))
        # 5. Several exports in one store, in a folder of their own.
        store = os.path.join(folder, "store")
        for name, doc in STORE_DOCS + [("exports/museum.crm", read(EXAMPLE))]:
            os.makedirs(os.path.dirname(os.path.join(store, name)), exist_ok=True)
            with open(os.path.join(store, name), "wb") as f:
                f.write(doc)
        if not no_store:
            rc, out, err = sh(blocks[3], store, dict(env, NODE_PATH=CLIENTS))
            want_graphs = b"".join(b"http://example.org/exports/%s %d\n" % (n.encode(), len(read(
                os.path.join(store, "exports", n + ".nq")).splitlines())) for n in ["a", "b", "museum"])
            if (rc, err) != (0, b"") or out != want_graphs or b" 0\n" in out:
                faults.append("store recipe: status %d, stderr %r, printed %r, expected %r" %
                              (rc, err[:300], out, want_graphs))
            else:
                print("ok store recipe: three exports' N-Quads in one store, each in its graph")
        # 6. A whole collection in one run, in a folder of its own: each
        # graph's statements are those of the export converted alone.
        collection = os.path.join(folder, "collection")
        docs = COLLECTION_DOCS + [("exports/museum.crm", read(EXAMPLE))]
        for name, doc in docs:
            os.makedirs(os.path.dirname(os.path.join(collection, name)), exist_ok=True)
            with open(os.path.join(collection, name), "wb") as f:
                f.write(doc)
        if not no_store:
            rc, out, err = sh(blocks[4], collection, dict(env, NODE_PATH=CLIENTS))
            counts = {}
            for name, doc in docs:
                if name.endswith(".txt"):
                    continue
                graph = COLLECTION_BASE + "".join(
                    c if c.isascii() and (c.isalnum() or c in "-._~") else "%%%02X" % ord(c)
                    for c in os.path.basename(name))
                alone = subprocess.run([prog, "--to", "nq", "--graph", graph, name, "/dev/stdout"], cwd=collection,
                                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
                counts[graph] = len(set(alone.stdout.splitlines()))
            want_graphs = b"".join(b"%s %d\n" % (g.encode(), n) for g, n in sorted(counts.items()))
            want_err = b"%d exports converted, 0 failed\n" % len(counts)
            if (rc, err, out) != (0, want_err, want_graphs) or b" 0\n" in out:
                faults.append("collection recipe: status %d, stderr %r, printed %r; expected status 0, %r, %r" %
                              (rc, err[:300], out, want_err, want_graphs))
            else:
                print("ok collection recipe: %d exports in one run, each in its graph" % len(counts))
        # 4. The commands of "Output formats": each file holds the example's
        # triples, the UTF-8 one the bytes of the UTF-8 recipe.
        formats = recipes("Output formats")
        if len(formats) != 1:
            faults.append("README: expected one block of commands in Output formats, found %d" % len(formats))
        else:
            for f in ("museum.nt", "museum.ttl", "museum-utf8.rdf"):
                if os.path.exists(os.path.join(folder, f)):
                    os.remove(os.path.join(folder, f))
            rc, out, err = sh(formats[0], folder, env)
            found = [(f, syntax) + rapper_lines(os.path.join(folder, f), syntax)
                     for f, syntax in (("museum.nt", "ntriples"), ("museum.ttl", "turtle"),
                                       ("museum-utf8.rdf", "rdfxml"))]
            bad = ["%s: status %d, %r, %d triples" % (f, frc, ferr[:200], len(lines))
                   for f, syntax, frc, lines, ferr in found if (frc, ferr, lines) != (0, b"", expected)]
            if (rc, out, err) != (0, b"", b"") or bad or read(os.path.join(folder, "museum-utf8.rdf")) != want:
                faults.append("Output formats commands: status %d, stderr %r; %s; UTF-8 bytes as the recipe's: %s"
                              % (rc, err, "; ".join(bad) or "triples as expected",
                                 read(os.path.join(folder, "museum-utf8.rdf")) == want))
            else:
                print("ok Output formats commands: N-Triples, Turtle and UTF-8 RDF/XML each hold the %d triples; "
                      "the UTF-8 document is the recipe's" % len(expected))
    for fault in faults:
        print("FAIL %s" % fault)
    if faults:
        return 1
    if not python:
        print("SKIP rdflib on the UTF-8 recipe: %s" % why)
        return 77
    if no_store:
        print("SKIP the store recipe: %s" % no_store)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
