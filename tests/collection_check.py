#!/usr/bin/env python3
"""A whole folder of exports converted in one run.

A folder of about twenty exports (generated documents and small fixtures; a
subfolder two levels deep; names whose byte order differs from a locale's;
files ending in .txt that hold a well-formed document and must be left
alone) with failures planted among them: a malformed tag, an unreadable file
(not when running as root, who reads it anyway), an identifier whose port is
not a number, a file without a root, a truncated export. Each failing export
holds good statements before its fault, so that any of them leaking into an
output shows.

First, what the two-argument form says of each export, one at a time: a
failing one's `--check IN` line as fixtures() expects it (its line, column
and message), a good one's outputs in every format used below. These run
with the two-argument program alone; a program that refuses the collection
options fails the check with one line saying so. Then the collection runs:
  - `--check DIR`, `-d OUTDIR DIR` (rdfxml, ntriples), `-o OUT DIR` (ntriples, nquads,
    trig; to a file and to `-` through a pipe), `--graph-base`,
    `--files0-from`: standard error exactly (a failing export's line in
    input order, the good ones' `--check` lines, the closing count), the
    status, nothing on standard output but the data;
  - `-d`: one output for each good export and none for a failing one, each
    the bytes of its single conversion;
  - `-o`: the N-Triples and N-Quads are the good exports' single conversions
    one after the other, byte for byte up to the blank node labels (which
    may differ, one label for one label, but are never shared by two
    exports); the TriG to a file and through a pipe alike;
  - the same bytes, messages and status with 1, 2 and 8 workers and with
    tiny pieces;
  - the N-Quads and the TriG loaded into an Oxigraph store: one graph for
    each good export that states anything, as many statements in it as
    rapper reads from the export's single N-Triples conversion, none of a
    failing export, nothing in the default graph; the TriG store holds the
    N-Quads store's quads;
  - the commands refused: `-o` with a format without graphs, and `-d` with two
    inputs whose outputs would have one name (nothing written).

    collection_check.py --prog PATH [--emulator CMD]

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
from store_check import CLIENTS, missing_clients  # noqa: E402

TIMEOUT = 60
SEED = 31
GRAPH_BASE = "http://example.org/collection/"
# N-Quads resolves identifiers against it and TriG states it: both then name
# the same IRIs in a store.
STORE_BASE = "http://example.org/b/"
UNRESERVED = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
# The settings under which every collection run must give the same bytes,
# messages and status as with the default workers.
VARIANTS = [{"CRMSET2RDF_THREADS": "1"}, {"CRMSET2RDF_THREADS": "2"}, {"CRMSET2RDF_THREADS": "8"},
            {"CRMSET2RDF_THREADS": "4", "CRMSET2RDF_PIECE": "64"}]

ENTITY = b"<CRM_Entity>%s<in_class>E22 Man-Made_Object</in_class><P3_has_note>%s</P3_has_note></CRM_Entity>\n"
BAD_TAG = b"<P3note>x</P3note>"
BAD_PORT = b"<CRM_Entity>http://x:8a/b<in_class>E7 Activity</in_class></CRM_Entity>\n"


class Failure(Exception):
    pass


def position(doc, offset):
    """LINE:COLUMN of the byte at `offset`: lines by LF, columns in bytes."""
    return doc.count(b"\n", 0, offset) + 1, offset - (doc.rfind(b"\n", 0, offset) + 1) + 1


def generated(i):
    return gen_docs.well_formed(SEED, i)[0]


def bad_tag(i):
    """A generated export with a property tag without '_' in its last entity."""
    doc = generated(i)
    at = doc.rindex(b"</CRM_Entity>")
    return doc[:at] + BAD_TAG + doc[at:], "Missing '_' in property name P3note", at


def bad_port(i):
    """A generated export with an entity whose identifier's port is no number."""
    doc = generated(i)
    at = doc.rindex(b"</CRMset>")
    return doc[:at] + BAD_PORT + doc[at:], "Error in identifier http://x:8a/b: port is not a number", at + 12


def truncated(i):
    doc = generated(i)
    doc = doc[:doc.rindex(b"</CRMset>")]
    return doc, "Unexpected end of input file {IN}", len(doc)


def big(n):
    """An export of `n` entity blocks (about 100 bytes each): larger than a
    piece and than the writer's buffers."""
    return b"<CRMset>\n" + b"".join(ENTITY % (b"http://x/big/%d" % k, b"note %d" % k) for k in range(n))


def big_bad(n):
    """`big(n)` with a property tag without '_' after its last entity: its
    statements must all be dropped, also those written before the fault."""
    doc = big(n)
    return doc + BAD_TAG + b"</CRMset>\n", "Missing '_' in property name P3note", len(doc)


def no_root():
    doc = b"<?xml version=\"1.0\"?>\n<rdf:RDF>\n" + ENTITY % (b"http://x/n", b"not in a root") + b"</rdf:RDF>\n"
    return doc, "No <CRMset> root in input file {IN}", len(doc)


def fixtures(native, root):
    """The exports' folder: (relative path, bytes, expected failure or None).
    A failure is (message with {IN} for the path, offset of its position, or
    None for a failure of the system)."""
    good = [("10.crm", 1), ("9.xml", 2), ("B-upper.crm", 3), ("a-1.crm", 4), ("a.crm", 5),
            ("room 7+~.crm", 6), ("sub/c.crm", 7), ("sub/deeper/d.crm", 8), ("sub/deeper/e.xml", 9),
            ("sub/deeper/f.crm", 10), ("x.crm", 11), ("y.crm", 12), ("z.xml", 13)]
    rows = [(name, generated(i), None) for name, i in good]
    rows.append(("empty.crm", b"<CRMset></CRMset>\n", None))
    # Entities without an identifier: blank nodes, at the same offsets in two
    # exports, which must keep them apart.
    blanks = b"<CRMset>\n" + ENTITY % (b"", b"one") + ENTITY % (b"", b"two")
    rows.append(("blank.crm", blanks + b"</CRMset>\n", None))
    rows.append(("sub/deeper/blank-too.crm", blanks + ENTITY % (b"http://x/more", b"three") + b"</CRMset>\n", None))
    rows.append(("big.crm", big(12000) + b"</CRMset>\n", None))
    if native:
        rows.append(("\u03ac.crm", generated(14), None))
    for name, (doc, message, at) in [("sub/bad-tag.crm", bad_tag(15)), ("bad-port.xml", bad_port(16)),
                                     ("sub/big-bad.crm", big_bad(12000)),
                                     ("sub/noroot.xml", no_root()), ("sub/truncated.crm", truncated(17))]:
        rows.append((name, doc, (message, at)))
    if not root and native:
        rows.append(("locked.crm", generated(18), ("Error in opening input file {IN}: Permission denied", None)))
    return rows


IGNORED = [("notes.txt", b"<CRMset>\n" + ENTITY % (b"http://x/txt", b"ignored") + b"</CRMset>\n"),
           ("sub/readme.crm.txt", b"<CRMset>\n" + ENTITY % (b"http://x/txt2", b"ignored") + b"</CRMset>\n"),
           ("sub/deeper/x.crmx", b"<CRMset>\n" + ENTITY % (b"http://x/txt3", b"ignored") + b"</CRMset>\n")]


def found_order(top):
    """The exports of folder `top` as a collection run finds them: its
    regular files ending in .crm or .xml, each folder's entries in byte
    order, depth first."""
    found = []
    for entry in sorted(os.listdir(os.fsencode(top))):
        path = os.path.join(os.fsencode(top), entry)
        if os.path.isdir(path) and not os.path.islink(path):
            found += found_order(os.fsdecode(path))
        elif os.path.isfile(path) and (entry.endswith(b".crm") or entry.endswith(b".xml")):
            found.append(os.fsdecode(path))
    return found


def summary(converted, failed):
    return "%d export%s converted, %d failed" % (converted, "" if converted == 1 else "s", failed)


def singular(line):
    """A good export's line of a collection --check: as --check IN prints it
    alone, with one entity block and one statement in the singular."""
    line = re.sub(r"(?<![0-9])1 entity blocks", "1 entity block", line)
    return re.sub(r"(?<![0-9])1 statements", "1 statement", line)


def output_name(path, ext):
    name = os.path.basename(path)
    for suffix in (".crm", ".xml"):
        if name.endswith(suffix):
            name = name[:-len(suffix)]
            break
    return name + "." + ext


def percent(name):
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in name.encode("utf-8"))


class Runner:
    def __init__(self, prog, folder):
        self.prog, self.folder = prog, folder

    def run(self, args, env=None, stdin=None):
        environment = dict(os.environ)
        for name in ("CRMSET2RDF_THREADS", "CRMSET2RDF_PIECE"):
            environment.pop(name, None)
        environment.update(env or {})
        try:
            p = subprocess.run(self.prog + args, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT, env=environment)
        except subprocess.TimeoutExpired:
            raise Failure("%s: timed out" % " ".join(args))
        return p.returncode, p.stdout, p.stderr

    def run_on_terminal(self, args):
        """Runs with standard error on a terminal (standard output a pipe):
        the status, standard output, and what the terminal received."""
        import pty
        import threading
        master, slave = pty.openpty()
        environment = {k: v for k, v in os.environ.items() if k not in ("CRMSET2RDF_THREADS", "CRMSET2RDF_PIECE")}
        p = subprocess.Popen(self.prog + args, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=slave, env=environment)
        os.close(slave)
        shown = []

        def drain():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                shown.append(data)
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        try:
            out, _ = p.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            raise Failure("%s: timed out" % " ".join(args))
        finally:
            reader.join(TIMEOUT)
            os.close(master)
        return p.returncode, out, b"".join(shown).replace(b"\r\n", b"\n")

    def read(self, path):
        with open(os.path.join(self.folder, path), "rb") as f:
            return f.read()

    def write(self, path, data):
        full = os.path.join(self.folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


BLANK = re.compile(rb"_:[A-Za-z0-9_\-.]*[A-Za-z0-9_\-]")


def blank_labels(data):
    return set(BLANK.findall(data))


def same_up_to_labels(got, want):
    """Whether `got` is `want` with its blank node labels renamed one for one."""
    if BLANK.sub(b"_:", got) != BLANK.sub(b"_:", want):
        return False
    pairs = list(zip(BLANK.findall(got), BLANK.findall(want)))
    return len(set(pairs)) == len({a for a, _ in pairs}) == len({b for _, b in pairs})


def first_difference(got, want):
    for n, (a, b) in enumerate(zip(got.split(b"\n"), want.split(b"\n"))):
        if a != b:
            return "line %d: %r, expected %r" % (n + 1, a[:200], b[:200])
    return "%d lines, expected %d" % (got.count(b"\n"), want.count(b"\n"))


def joined_problems(label, got, singles):
    """`got`, a joined N-Triples or N-Quads output, against the good exports'
    single conversions `singles` ((path, bytes) in input order)."""
    problems, at, owner = [], 0, {}
    lines = got.split(b"\n")
    for path, want in singles:
        n = want.count(b"\n")
        block = b"".join(line + b"\n" for line in lines[at:at + n])
        at += n
        if not same_up_to_labels(block, want):
            problems.append("%s: the lines of %s differ from its single conversion: %s" %
                            (label, path, first_difference(block, want)))
        for blank in blank_labels(block):
            if blank in owner:
                problems.append("%s: blank node %s of %s also in %s" % (label, blank.decode(), path, owner[blank]))
            owner[blank] = path
    rest = b"\n".join(lines[at:])
    if rest:
        problems.append("%s: %d bytes after the good exports' statements: %r" % (label, len(rest), rest[:200]))
    return problems


def report(found, passed):
    """`found`, the problems of one check; prints `passed` when there are none."""
    if not found:
        print(passed)
    return found


def expected_err(failures):
    return "".join(line + "\n" for line in failures)


def check(prog, folder, native, root, lenient):
    r = Runner(prog, folder)
    problems = []
    rows = fixtures(native, root)
    for name, data, _ in rows:
        r.write(os.path.join("exports", name), data)
    for name, data in IGNORED:
        r.write(os.path.join("exports", name), data)
    if not root and native:
        os.chmod(os.path.join(folder, "exports", "locked.crm"), 0)
    order = found_order(os.path.join(folder, "exports"))
    order = [os.path.relpath(p, folder) for p in order]
    by_path = {os.path.join("exports", name): (data, failure) for name, data, failure in rows}
    if sorted(order) != sorted(by_path):
        raise Failure("fixture: found %s, written %s" % (order, sorted(by_path)))

    # What each export gives alone, with the two-argument form.
    failure_line, check_line, single = {}, {}, {}
    for path in order:
        data, failure = by_path[path]
        rc, out, err = r.run(["--check", path])
        if failure:
            message, at = failure
            message = message.replace("{IN}", path)
            if at is None:
                failure_line[path] = "%s: %s" % (path, message)
            else:
                failure_line[path] = "%s:%d:%d: %s" % ((path,) + position(data, at) + (message,))
            if (rc, out, err.decode("utf-8", "replace")) != (1, b"", failure_line[path] + "\n"):
                problems.append("fixture %s: --check: status %d, %r, expected %r" %
                                (path, rc, err[:300], failure_line[path]))
            continue
        if rc != 0 or out or not re.fullmatch(rb"[^\n]*: [0-9]+ entity blocks?, [0-9]+ statements?, no problem\n", err):
            problems.append("fixture %s: --check: status %d, %r" % (path, rc, err[:300]))
        check_line[path] = singular(err.decode("utf-8").rstrip("\n"))
        for key, args in [("rdf", []), ("nt", ["--to", "nt"]), ("nq", ["--to", "nq"]),
                          ("ntb", ["--to", "nt", "--base", STORE_BASE]), ("nqb", ["--to", "nq", "--base", STORE_BASE]),
                          ("utf8", ["--to", "rdfxml-utf8"]), ("ttl", ["--to", "ttl"]), ("trig", ["--to", "trig"]),
                          ("based", ["--to", "nq", "--graph", GRAPH_BASE + percent(os.path.basename(path))])]:
            out_path = os.path.join("single", key, path)
            os.makedirs(os.path.dirname(os.path.join(folder, out_path)), exist_ok=True)
            rc, out, err = r.run(args + [path, out_path])
            if (rc, out, err) != (0, b"", b""):
                raise Failure("fixture %s: %s: status %d, %r" % (path, " ".join(args), rc, err[:300]))
            single[key, path] = r.read(out_path)
    if not problems:
        print("ok the fixtures: %d exports, %d failing as planted, as single runs give them" %
              (len(order), len(failure_line)))
    good = [p for p in order if p not in failure_line]
    failures = [failure_line[p] for p in order if p in failure_line]
    closing = summary(len(good), len(failures)) + "\n"
    conversion_err = expected_err(failures) + closing

    def outcome(label, args, want_err, want_status, env=None):
        """Runs a collection command; the problems of its messages and
        status, and its standard output."""
        rc, out, err = r.run(args, env)
        found = []
        if (rc, err.decode("utf-8", "replace")) != (want_status, want_err):
            found.append("%s: status %d, standard error %r; expected status %d, %r" %
                         (label, rc, err.decode("utf-8", "replace")[-1500:], want_status, want_err[-1500:]))
        return found, out

    def fresh(path):
        full = os.path.join(folder, path)
        if os.path.isdir(full):
            shutil.rmtree(full)
        elif os.path.exists(full):
            os.remove(full)
        return path

    # A program without the collection mode refuses its options: one failure
    # says so, in place of one for each check.
    rc, out, err = r.run(["--to", "nq", "-o", "-", "exports/empty.crm"])
    if rc == 1 and re.match(rb"crmset2rdf: (invalid option -- 'o'|unrecognized option)", err):
        return problems + ["the collection mode is missing: -o refused: %r" % err.split(b"\n")[0]]

    # --check of the folder: each export's line in input order, then the count.
    check_err = "".join((failure_line.get(p) or check_line[p]) + "\n" for p in order) + closing
    found, out = outcome("--check exports", ["--check", "exports"], check_err, 1)
    if out:
        found.append("--check exports: standard output %r" % out[:200])
    problems += report(found, "ok --check exports: %d lines in input order, the count, status 1" % len(order))

    # -d: one output for each good export, none for a failing one.
    def folder_mode(fmt, ext, key, compare, env=None, tag=""):
        out_dir = fresh("out-" + fmt + tag)
        os.mkdir(os.path.join(folder, out_dir))
        label = "--to %s -d %s exports" % (fmt, out_dir)
        found, out = outcome(label, ["--to", fmt, "-d", out_dir, "exports"], conversion_err, 1, env)
        if out:
            found.append("%s: standard output %r" % (label, out[:200]))
        names = sorted(os.listdir(os.path.join(folder, out_dir)))
        want_names = sorted(output_name(p, ext) for p in good)
        if names != want_names:
            found.append("%s: wrote %s, expected %s" % (label, names, want_names))
        outputs = {}
        for p in good:
            path = os.path.join(folder, out_dir, output_name(p, ext))
            if os.path.exists(path):
                outputs[p] = r.read(path)
                if not compare(outputs[p], single[key, p]):
                    found.append("%s: %s differs from its single conversion: %s" %
                                 (label, output_name(p, ext), first_difference(outputs[p], single[key, p])))
        return found, outputs

    # Each format's outputs under their extensions; the labels of blank nodes
    # (not in RDF/XML) may differ from the single conversions'.
    folder_runs = {}
    for fmt, ext, key, compare in [("rdfxml", "rdf", "rdf", bytes.__eq__), ("nt", "nt", "nt", same_up_to_labels),
                                   ("rdfxml-utf8", "rdf", "utf8", bytes.__eq__),
                                   ("ttl", "ttl", "ttl", same_up_to_labels), ("nq", "nq", "nq", same_up_to_labels),
                                   ("trig", "trig", "trig", same_up_to_labels)]:
        found, folder_runs[fmt] = folder_mode(fmt, ext, key, compare)
        problems += report(found, "ok --to %s -d: an output for each of the %d good exports, as converted alone; "
                                   "none of the %d failing" % (fmt, len(good), len(failures)))

    # -o: the good exports one after the other.
    def joined(fmt, key, args, want_err=conversion_err, want_status=1, env=None, tag=""):
        out_path = fresh("all%s.%s" % (tag, fmt))
        label = "--to %s %s-o %s" % (fmt, " ".join(args[:-1]) + " " if args[:-1] else "", out_path)
        found, out = outcome(label, ["--to", fmt] + args[:-1] + ["-o", out_path, args[-1]], want_err,
                             want_status, env)
        if out:
            found.append("%s: standard output %r" % (label, out[:200]))
        got = r.read(out_path) if os.path.exists(os.path.join(folder, out_path)) else None
        if got is None:
            found.append("%s: no output file" % label)
        return found, got

    outputs = {}
    for fmt, key in [("nt", "nt"), ("nq", "nq")]:
        found, outputs[fmt] = joined(fmt, key, ["exports"])
        if outputs[fmt] is not None:
            found += joined_problems("--to %s -o" % fmt, outputs[fmt], [(p, single[key, p]) for p in good])
        problems += report(found, "ok --to %s -o: the %d good exports' statements in input order, as converted "
                                   "alone; none of the %d failing" % (fmt, len(good), len(failures)))
    found, outputs["trig"] = joined("trig", None, ["exports"])
    problems += found

    # Standard output through a pipe: the file's bytes.
    for fmt in ["nq", "trig"]:
        found, out = outcome("--to %s -o - exports" % fmt, ["--to", fmt, "-o", "-", "exports"], conversion_err, 1)
        if outputs[fmt] is not None and out != outputs[fmt]:
            found.append("--to %s -o -: %d bytes, the file's are %d: %s" %
                         (fmt, len(out), len(outputs[fmt]), first_difference(out, outputs[fmt])))
        problems += report(found, "ok --to %s -o -: the output file's bytes through a pipe" % fmt)

    # On a terminal, standard error may show progress besides the same
    # lines; standard output stays the data alone.
    if native and hasattr(os, "openpty"):
        rc, out, shown = r.run_on_terminal(["--to", "nq", "-o", "-", "exports"])
        found = []
        if rc != 1 or out != outputs["nq"]:
            found.append("-o - with standard error on a terminal: status %d, %d bytes, the file's are %d: %s" %
                         (rc, len(out), len(outputs["nq"] or b""), first_difference(out, outputs["nq"] or b"")))
        missing = [line for line in failures + [closing.rstrip("\n")] if line.encode("utf-8") not in shown]
        if missing:
            found.append("-o - with standard error on a terminal: it showed %r, without %s" % (shown[-1500:], missing))
        problems += report(found, "ok -o - with standard error on a terminal: the same data; each failure and "
                                  "the count shown")

    # --graph-base: each export's graph named after its file.
    found, based = joined("nq", "based", ["--graph-base", GRAPH_BASE, "exports"], tag="-based")
    if based is not None:
        found += joined_problems("--graph-base", based, [(p, single["based", p]) for p in good])
    problems += report(found, "ok --graph-base: each graph the base and the export's file name, "
                               "percent-encoded")

    # --files0-from: the names as listed, in the list's order.
    listed = list(reversed(order))[::2] + ["exports/sub/truncated.crm"]
    listed = [p for n, p in enumerate(listed) if p not in listed[:n]]
    r.write("list0", b"".join(os.fsencode(p) + b"\0" for p in listed))
    listed_good = [p for p in listed if p not in failure_line]
    listed_err = expected_err(failure_line[p] for p in listed if p in failure_line) + \
        summary(len(listed_good), len(listed) - len(listed_good)) + "\n"
    out_path = fresh("listed.nq")
    found, out = outcome("--files0-from", ["--to", "nq", "--files0-from=list0", "-o", out_path], listed_err,
                         1 if len(listed_good) < len(listed) else 0)
    if os.path.exists(os.path.join(folder, out_path)):
        found += joined_problems("--files0-from", r.read(out_path), [(p, single["nq", p]) for p in listed_good])
    else:
        found.append("--files0-from: no output file")
    problems += report(found, "ok --files0-from: %d exports in the list's order" % len(listed))

    # All converted: status 0, in the singular for one.
    for args, paths in [(["exports/sub/deeper"], [p for p in good if p.startswith("exports/sub/deeper/")]),
                        (["exports/a.crm"], ["exports/a.crm"])]:
        out_path = fresh("good.nq")
        found, out = outcome("-o %s" % args[0], ["--to", "nq", "-o", out_path] + args,
                             summary(len(paths), 0) + "\n", 0)
        if os.path.exists(os.path.join(folder, out_path)):
            found += joined_problems("-o %s" % args[0], r.read(out_path), [(p, single["nq", p]) for p in paths])
        else:
            found.append("-o %s: no output file" % args[0])
        problems += report(found, "ok -o %s: %s, status 0" % (args[0], summary(len(paths), 0)))

    # The same at every worker count and piece size.
    for env in VARIANTS:
        setting = " ".join("%s=%s" % kv for kv in env.items())
        found = []
        for fmt in ["nt", "nq", "trig"]:
            f, got = joined(fmt, None, ["exports"], env=env, tag="-variant")
            found += f
            if got is not None and got != outputs[fmt]:
                found.append("--to %s -o, %s: %s" % (fmt, setting, first_difference(got, outputs[fmt] or b"")))
        for fmt, ext, key, compare in [("rdfxml", "rdf", "rdf", bytes.__eq__), ("nt", "nt", "nt", bytes.__eq__)]:
            f, got = folder_mode(fmt, ext, key, lambda a, b: True, env, tag="-variant")
            found += f
            for p in got:
                if got[p] != folder_runs[fmt].get(p):
                    found.append("--to %s -d, %s: %s differs from the default run's" % (fmt, setting, p))
        f, _ = outcome("--check exports, %s" % setting, ["--check", "exports"], check_err, 1, env)
        found += f
        problems += report(["%s: %s" % (setting, p) for p in found],
                           "ok %s: the same bytes, messages and status" % setting)

    # Refused: -o without graphs, -d with two outputs of one name.
    for fmt in ["rdfxml", "rdfxml-utf8", "turtle"]:
        out_path = fresh("refused")
        rc, out, err = r.run(["--to", fmt, "-o", out_path, "exports"])
        lines = err.decode("utf-8", "replace").splitlines()
        if rc != 1 or out or os.path.exists(os.path.join(folder, out_path)) or len(lines) < 2 \
                or not lines[0].startswith("crmset2rdf: ") or lines[-1] != "Try 'crmset2rdf --help'.":
            problems.append("--to %s -o: status %d, standard error %r, output %s; expected a usage message, "
                            "status 1, nothing written" % (fmt, rc, err[:400],
                                                           os.path.exists(os.path.join(folder, out_path))))
        else:
            print("ok --to %s -o: refused with a usage message" % fmt)
    r.write("clash/a.crm", generated(1))
    r.write("clash/sub/a.xml", generated(2))
    out_dir = fresh("out-clash")
    os.mkdir(os.path.join(folder, out_dir))
    rc, out, err = r.run(["--to", "nt", "-d", out_dir, "clash"])
    if rc != 1 or out or not err or os.listdir(os.path.join(folder, out_dir)):
        problems.append("-d with two outputs named a.nt: status %d, %r, wrote %s; expected a refusal, nothing "
                        "written" % (rc, err[:300], os.listdir(os.path.join(folder, out_dir))))
    else:
        print("ok -d with two outputs of one name: refused, nothing written")

    # The store: one graph for each good export that states anything, as
    # many statements in it as rapper reads of the export alone.
    counts, graph_of = {}, {}
    for p in good:
        rapper = subprocess.run(["rapper", "-q", "-i", "ntriples", "-o", "ntriples",
                                 os.path.join(folder, "single", "ntb", p), STORE_BASE],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if rapper.returncode:
            raise Failure("rapper %s: %r" % (p, rapper.stderr[:300]))
        counts[p] = len(set(rapper.stdout.splitlines()))
        words = single["nqb", p].split(b"\n", 1)[0].split()
        graph_of[p] = words[-2].decode("utf-8")[1:-1] if words else None
    want = {graph_of[p]: counts[p] for p in good if counts[p]}
    failed_graphs = ["file://" + os.path.join(folder, p) for p in failure_line]
    stores = {}
    for fmt, media in [("nq", "nquads"), ("trig", "trig")]:
        found, data = joined(fmt, None, ["--base", STORE_BASE, "exports"], tag="-store")
        if data is not None and fmt == "nq":
            found += joined_problems("--base -o", data, [(p, single["nqb", p]) for p in good])
        if data is None:
            problems += found
            continue
        rc, out, err = node_store(folder, media, "all-store." + fmt, lenient)
        if rc != 0:
            problems += found + ["store.cjs %s: status %d: %s" % (fmt, rc, err.decode("utf-8", "replace")[:600])]
            continue
        got = json.loads(out)
        stores[fmt] = got
        if got["graphs"] != want:
            found.append("%s store: graphs %s, expected %s" % (fmt, got["graphs"], want))
        leaked = [g for g in got["graphs"] if g in failed_graphs]
        if leaked:
            found.append("%s store: graphs of failing exports: %s" % (fmt, leaked))
        if got["inDefault"]:
            found.append("%s store: %d statements in the default graph" % (fmt, got["inDefault"]))
        problems += report(found, "ok the %s store: %d graphs, each with the statements rapper reads of its "
                                  "export" % (fmt, len(want)))
    if len(stores) == 2 and stores["nq"]["quads"] != stores["trig"]["quads"]:
        a, b = set(stores["nq"]["quads"]), set(stores["trig"]["quads"])
        problems.append("the TriG store differs from the N-Quads store: only in N-Quads %s, only in TriG %s" %
                        (sorted(a - b)[:3], sorted(b - a)[:3]))
    return problems


def node_store(folder, media, path, lenient):
    try:
        p = subprocess.run(["node", os.path.join(CLIENTS, "store.cjs")] + (["--lenient"] if lenient else []) +
                           [media, path], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("store.cjs %s: timed out" % path)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="")
    args = ap.parse_args()
    if missing_clients():
        return 77
    emulated = bool(args.emulator.strip())
    prog = shlex.split(args.emulator) + [os.path.abspath(args.prog)]
    root = hasattr(os, "geteuid") and os.geteuid() == 0
    if root:
        print("note: running as root, who reads a file of mode 000: no unreadable export")
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-collection-") as folder:
        try:
            # The generator's identifiers include IRIs that the grammars allow
            # but RFC 3987 does not: the store takes those leniently.
            problems = check(prog, folder, not emulated, root, True)
        except Failure as e:
            problems = [str(e)]
        finally:
            locked = os.path.join(folder, "exports", "locked.crm")
            if os.path.exists(locked):
                os.chmod(locked, 0o644)
    for p in problems:
        print("FAIL " + p)
    if problems:
        return 1
    print("collection: every mode as the single conversions of its good exports")
    return 0


if __name__ == "__main__":
    sys.exit(main())
