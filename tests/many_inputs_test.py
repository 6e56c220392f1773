#!/usr/bin/env python3
"""Runs over many inputs: --output-dir, --output and --check with several
documents, folders and --files0-from; each export all or nothing, the
failure lines and the count at the end, the names of outputs and graphs,
the blank node prefixes, the same bytes at every worker count and piece
size, and the progress line on a terminal only.

    many_inputs_test.py --prog PATH [--sanitized]

--sanitized skips the runs under address-space limits, which a sanitized
build cannot take.
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
USAGE = b"Utilitzacio: {PROG} fileIn fileOut\nTry 'crmset2rdf --help'.\n"
TYPE = b"<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
CRM = b"http://www.cidoc-crm.org/docs/xml_to_rdfs/CIDOC_v3.3.2.rdfs#"


def doc(ident, kind=b"A", note=b"n"):
    return (b"<CRMset>\n<CRM_Entity>" + ident + b"\n<in_class>E7 " + kind + b"</in_class>\n<P3_has_note>" + note +
            b"</P3_has_note>\n</CRM_Entity>\n</CRMset>\n")


def nt(ident, kind=b"A", note=b"n", base=b"http://b/"):
    s = b"<" + base + ident + b">"
    return (s + b" " + TYPE + b" <" + CRM + b"E7." + kind + b"> .\n" +
            s + b" <" + CRM + b"P3.has_note> \"" + note + b"\"@en .\n")


def nq(ident, graph, kind=b"A", note=b"n"):
    return b"".join(l[:-3] + b" <" + graph + b"> .\n" for l in nt(ident, kind, note).splitlines(True))


# A document whose entity has no identifier: a blank node, labelled with the
# prefix.
BLANK_DOC = b"<CRMset><CRM_Entity><in_class>E7 A</in_class></CRM_Entity></CRMset>"
# Fails at line 3, column 11.
BAD_DOC = b"<CRMset>\n<CRM_Entity>id9\n<in_class>Widget</in_class></CRM_Entity></CRMset>"
# Fails at its end, after many entity blocks: with small pieces, a large
# export whose output was partly written when it fails.
LONG_BODY = b"".join(b"<CRM_Entity>L%d<in_class>E7 A</in_class><P3_has_note>%s</P3_has_note></CRM_Entity>\n"
                     % (i, b"x" * 50) for i in range(3000))
LONG_DOC = b"<CRMset>\n" + LONG_BODY + b"</CRMset>\n"
LONG_BAD = b"<CRMset>\n" + LONG_BODY + b"<CRM_Entity>z<in_class>Oops</in_class>"
LONG_BAD_AT = b"%d:24" % (LONG_BODY.count(b"\n") + 2)
SETTINGS = [{"CRMSET2RDF_THREADS": "1"}, {"CRMSET2RDF_THREADS": "2"},
            {"CRMSET2RDF_THREADS": "4", "CRMSET2RDF_PIECE": "2000"},
            {"CRMSET2RDF_THREADS": "3", "CRMSET2RDF_PIECE": "100000"}]


class Test:
    def __init__(self, prog):
        self.prog = prog
        self.failures = 0
        self.passed = 0

    def setup(self, files):
        """A fresh folder holding `files` (path: bytes); its path."""
        folder = tempfile.mkdtemp(prefix="crmset2rdf-many-")
        for name, data in files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return folder

    def run(self, folder, args, stdin=b"", env=None):
        environ = dict(os.environ)
        environ.pop("CRMSET2RDF_THREADS", None)
        environ.pop("CRMSET2RDF_PIECE", None)
        environ.update(env or {})
        p = subprocess.run([self.prog] + args, input=stdin, capture_output=True, timeout=TIMEOUT, cwd=folder,
                           env=environ)
        return p.stdout, p.stderr, p.returncode

    def expect(self, name, got, wanted):
        if got == wanted:
            self.passed += 1
            return True
        self.failures += 1
        print("FAIL %s\n   got      %.600r\n   expected %.600r" % (name, got, wanted))
        return False

    def read(self, folder, name):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def listing(self, folder, sub):
        return sorted(os.listdir(os.path.join(folder, sub)))


def many_runs(t):
    """Runs compared whole: standard output, standard error, status, and the
    files of the output folder."""
    files = {"in/b.crm": doc(b"b1"), "in/a.xml": doc(b"a1"), "in/c/d.crm": doc(b"d1"), "in/c.crm": doc(b"c1"),
             "in/skip.txt": b"not a document", "in/B.crm": doc(b"B1"), "bad.crm": BAD_DOC}
    # In name order, byte by byte: B.crm before a.xml; the folder c before c.crm.
    order = [b"B1", b"a1", b"b1", b"d1", b"c1"]
    names = [b"in/B.crm", b"in/a.xml", b"in/b.crm", b"in/c/d.crm", b"in/c.crm"]
    base = ["--base", "http://b/"]
    joined_nt = b"".join(nt(i) for i in order)
    rows = [
        ("-o: a folder in name order", ["-t", "nt", "-o", "-", "in"] + base, joined_nt,
         b"5 exports converted, 0 failed\n", 0),
        ("-o: a failed export contributes nothing",
         ["-t", "nt", "-o", "-", "in/a.xml", "bad.crm", "missing.crm", "in/b.crm"] + base,
         nt(b"a1") + nt(b"b1"),
         b"bad.crm:3:11: Error in entity name Widget\n"
         b"missing.crm: Error in opening input file missing.crm: No such file or directory\n"
         b"2 exports converted, 2 failed\n", 1),
        ("-o: one input", ["-t", "nt", "-o", "-", "in/a.xml"] + base, nt(b"a1"),
         b"1 export converted, 0 failed\n", 0),
        ("-o: nquads, graphs of --graph-base", ["-t", "nq", "-o", "-", "--graph-base", "http://g/x?f=",
                                                 "in/c/d.crm", "in/a.xml"] + base,
         nq(b"d1", b"http://g/x?f=d.crm") + nq(b"a1", b"http://g/x?f=a.xml"), b"2 exports converted, 0 failed\n", 0),
        ("-o: a file name percent-encoded in its graph", ["-t", "nq", "-o", "-", "--graph-base", "http://g/",
                                                          "odd name+\xe9~.crm"] + base,
         nq(b"o1", b"http://g/odd%20name%2B%C3%A9~.crm"), b"1 export converted, 0 failed\n", 0),
        ("-o: --graph with one input", ["-t", "nq", "-o", "-", "--graph", "http://one/", "in/a.xml"] + base,
         nq(b"a1", b"http://one/"), b"1 export converted, 0 failed\n", 0),
        ("--check over many", ["--check", "in", "bad.crm", "blank.crm"], b"",
         b"".join(n + b": 1 entity block, 2 statements, no problem\n" for n in names) +
         b"bad.crm:3:11: Error in entity name Widget\n"
         b"blank.crm: 1 entity block, 1 statement, no problem\n"
         b"6 exports converted, 1 failed\n", 1),
        ("--check: one folder", ["--check", "in/c"], b"",
         b"in/c/d.crm: 1 entity block, 2 statements, no problem\n1 export converted, 0 failed\n", 0),
        ("an empty folder", ["-t", "nt", "-o", "-", "in/c/empty"], b"", b"0 exports converted, 0 failed\n", 0),
        # Refused before anything is written.
        ("-o: a format whose documents do not join", ["-o", "-", "in"], b"",
         b"crmset2rdf: --output joins only ntriples, nquads and trig documents: use --output-dir for one output "
         b"per input, or --to nquads\n" + USAGE, 1),
        ("-o: turtle does not join", ["-t", "ttl", "-o", "-", "in/a.xml"], b"",
         b"crmset2rdf: --output joins only ntriples, nquads and trig documents: use --output-dir for one output "
         b"per input, or --to nquads\n" + USAGE, 1),
        ("--graph with many", ["-t", "nq", "-o", "-", "--graph", "http://one/", "in"], b"",
         b"crmset2rdf: --graph takes one input only: use --graph-base for many\n" + USAGE, 1),
        ("--graph-base without graphs", ["-t", "nt", "-o", "-", "--graph-base", "http://g/", "in"], b"",
         b"Option --graph-base needs a format with graphs: nquads or trig\n", 1),
        ("--graph-base that is no IRI", ["-t", "nq", "-o", "-", "--graph-base", "g/", "in"], None, None, 1),
        ("two inputs in one graph", ["-t", "trig", "-o", "-", "--graph-base", "http://g/", "in/c/d.crm",
                                     "in/c.crm", "dup/d.crm"], b"",
         b"Inputs in/c/d.crm and dup/d.crm would both be in the graph http://g/d.crm\n", 1),
        ("the same input twice in its default graph", ["-t", "nq", "-o", "-", "in/a.xml", "in/a.xml"], None,
         None, 1),
        ("-o: an input as the output", ["-t", "nt", "-o", "in/b.crm", "in/a.xml", "in/b.crm"], b"",
         b"Input and output are the same file in/b.crm\n", 1),
        ("-o: an input as the output through a link", ["-t", "nt", "-o", "link.nt", "in/a.xml", "in/b.crm"], b"",
         b"Input and output are the same file link.nt\n", 1),
        ("-d: two outputs of one name", ["-d", "out", "in/c.crm", "in/b.crm", "dup/c.xml"], b"",
         b"Inputs in/c.crm and dup/c.xml would both be written to out/c.rdf\n", 1),
        ("-d: standard input has no name", ["-d", "out", "-"], b"",
         b"crmset2rdf: --output-dir takes named input files only, not -\n" + USAGE, 1),
        ("-d: no such folder", ["-d", "nowhere", "in"], b"",
         b"Error in opening output folder nowhere\n: No such file or directory\n", 1),
    ]
    for name, args, out, err, status in rows:
        folder = t.setup(dict(files, **{"blank.crm": BLANK_DOC, "odd name+\xe9~.crm": doc(b"o1"),
                                        "dup/d.crm": doc(b"x"), "dup/c.xml": doc(b"x")}))
        os.makedirs(os.path.join(folder, "in/c/empty"))
        os.symlink("in/b.crm", os.path.join(folder, "link.nt"))
        os.makedirs(os.path.join(folder, "out"))
        for env in SETTINGS:
            got_out, got_err, got_status = t.run(folder, args, env=env)
            label = "%s %s" % (name, env)
            if out is not None:
                t.expect(label + ": output", got_out, out)
            if err is not None:
                t.expect(label + ": errors", got_err, err.replace(b"{PROG}", t.prog.encode()))
            t.expect(label + ": status", got_status, status)
            t.expect(label + ": nothing in the output folder", t.listing(folder, "out"), [])
            t.expect(label + ": the inputs as they were", [t.read(folder, n) for n in files],
                     list(files.values()))


def output_folder(t):
    """-d: each output byte for byte what IN OUT writes, named after its
    input; a failed export leaves nothing, and an older file stays."""
    files = {"in/one.crm": doc(b"o1"), "in/two.xml": doc(b"t1", b"B"), "in/three": doc(b"h1"),
             "in/bad.crm": BAD_DOC, "in/sub/long.crm": LONG_DOC, "in/sub/longbad.crm": LONG_BAD,
             "in/blank.crm": BLANK_DOC}
    inputs = ["in/one.crm", "in/two.xml", "in/three", "in/bad.crm", "in/sub/long.crm", "in/sub/longbad.crm",
              "in/blank.crm"]
    for fmt, ext in [("rdfxml", "rdf"), ("rdfxml-utf8", "rdf"), ("nt", "nt"), ("ttl", "ttl"), ("nq", "nq"),
                     ("trig", "trig")]:
        folder = t.setup(files)
        singles = {}
        for number, name in enumerate(inputs, 1):
            t.run(folder, ["-t", fmt, "--blank-prefix", "p%d" % number, name, "single.out"])
            singles[name] = t.read(folder, "single.out")
            os.remove(os.path.join(folder, "single.out"))
        for env in SETTINGS:
            os.makedirs(os.path.join(folder, "out"), exist_ok=True)
            for n in os.listdir(os.path.join(folder, "out")):
                os.remove(os.path.join(folder, "out", n))
            for old in ["bad", "longbad"]:
                with open(os.path.join(folder, "out", old + "." + ext), "wb") as f:
                    f.write(b"older")
            out, err, status = t.run(folder, ["-t", fmt, "--blank-prefix", "p", "-d", "out"] + inputs, env=env)
            label = "-d %s %s" % (fmt, env)
            t.expect(label + ": errors", err,
                     b"in/bad.crm:3:11: Error in entity name Widget\n"
                     b"in/sub/longbad.crm:" + LONG_BAD_AT + b": Error in entity name Oops\n"
                     b"5 exports converted, 2 failed\n")
            t.expect(label + ": status", status, 1)
            t.expect(label + ": names", t.listing(folder, "out"),
                     sorted(["one." + ext, "two." + ext, "three." + ext, "long." + ext, "blank." + ext,
                             "bad." + ext, "longbad." + ext]))
            for name in inputs:
                stem = os.path.basename(name).rsplit(".", 1)[0] if name.endswith((".crm", ".xml")) else \
                    os.path.basename(name)
                got = t.read(folder, "out/%s.%s" % (stem, ext))
                wanted = b"older" if "bad" in name else singles[name]
                t.expect("%s: %s" % (label, name), got, wanted)
            t.expect(label + ": no temporary file", [n for n in t.listing(folder, "out") if n.startswith(".")], [])


def joined_output(t):
    """-o: the outputs of IN OUT one after the other, to a file and through a
    pipe, a failed export's part taken out again, at every setting."""
    files = {"a.crm": doc(b"a1"), "long.crm": LONG_DOC, "bad.crm": BAD_DOC, "longbad.crm": LONG_BAD,
             "blank.crm": BLANK_DOC, "z.crm": doc(b"z1", b"Z")}
    inputs = ["a.crm", "longbad.crm", "long.crm", "bad.crm", "blank.crm", "longbad.crm", "z.crm"]
    for fmt in ["nt", "nq", "trig"]:
        folder = t.setup(files)
        wanted = b""
        for number, name in enumerate(inputs, 1):
            _, _, status = t.run(folder, ["-t", fmt, "--blank-prefix", "q%d" % number, name, "single.out"])
            if status == 0:
                wanted += t.read(folder, "single.out")
        common = ["-t", fmt, "--blank-prefix", "q", "--graph-base", "http://g/"] if fmt != "nt" else \
            ["-t", fmt, "--blank-prefix", "q"]
        err = (b"longbad.crm:" + LONG_BAD_AT + b": Error in entity name Oops\n"
               b"bad.crm:3:11: Error in entity name Widget\n"
               b"longbad.crm:" + LONG_BAD_AT + b": Error in entity name Oops\n"
               b"4 exports converted, 3 failed\n")
        # Without graphs the same input may come twice.
        listed = inputs if fmt == "nt" else [n for i, n in enumerate(inputs) if i != 5]
        if fmt != "nt":
            # One graph per input: the second longbad.crm would share one.
            wanted = b""
            for number, name in enumerate(listed, 1):
                _, _, status = t.run(folder, ["-t", fmt, "--blank-prefix", "q%d" % number, "--graph",
                                              "http://g/" + name, name, "single.out"])
                if status == 0:
                    wanted += t.read(folder, "single.out")
            err = err.replace(b"longbad.crm:" + LONG_BAD_AT + b": Error in entity name Oops\n4 exports",
                              b"4 exports").replace(b"3 failed", b"2 failed")
        for env in SETTINGS:
            label = "-o %s %s" % (fmt, env)
            out, got_err, status = t.run(folder, common + ["-o", "all.out"] + listed, env=env)
            t.expect(label + ": file", t.read(folder, "all.out"), wanted)
            t.expect(label + ": errors", got_err, err)
            t.expect(label + ": status", status, 1)
            out, got_err, status = t.run(folder, common + ["-o", "-"] + listed, env=env)
            t.expect(label + ": piped", out, wanted)
            t.expect(label + ": piped errors", got_err, err)
            t.expect(label + ": no temporary file", [n for n in os.listdir(folder) if n.startswith(".")], [])


def file_lists(t):
    """--files0-from: NUL-separated names, as GNU tools read them."""
    folder = t.setup({"a.crm": doc(b"a1"), "b c.crm": doc(b"b1"), "f/d.crm": doc(b"d1")})
    with open(os.path.join(folder, "list"), "wb") as f:
        f.write(b"b c.crm\0f\0a.crm")  # the last name without its NUL
    base = ["-t", "nt", "--base", "http://b/"]
    wanted = nt(b"b1") + nt(b"d1") + nt(b"a1")
    for args, stdin in [(["--files0-from=list"], b""), (["--files0-from", "-"], b"b c.crm\0f\0a.crm\0")]:
        out, err, status = t.run(folder, base + ["-o", "-"] + args, stdin=stdin)
        t.expect("files0 %s: output" % args, out, wanted)
        t.expect("files0 %s: errors" % args, (err, status), (b"3 exports converted, 0 failed\n", 0))
    for stdin, message in [(b"a.crm\0\0b c.crm\0", b"crmset2rdf: -:2: invalid zero-length file name\n"),
                           (b"\0", b"crmset2rdf: -:1: invalid zero-length file name\n"),
                           (b"a.crm\0-\0", b"crmset2rdf: when reading file names from standard input, "
                                           b"no file name of '-' allowed\n")]:
        out, err, status = t.run(folder, base + ["-o", "all.nt", "--files0-from=-"], stdin=stdin)
        t.expect("files0 refused %r" % stdin, (out, err, status, t.read(folder, "all.nt")), (b"", message, 1, None))
    out, err, status = t.run(folder, ["--check", "--files0-from=missing"])
    t.expect("files0: a missing list", (err, status),
             (b"Error in opening input file missing\n: No such file or directory\n", 1))


def blank_prefixes(t):
    """--blank-prefix with many inputs: TEXT and the export's number, so the
    joined exports' blank nodes stay apart."""
    folder = t.setup({"a.crm": BLANK_DOC, "b.crm": BLANK_DOC})
    out, err, status = t.run(folder, ["-t", "nt", "--blank-prefix", "k", "-o", "-", "a.crm", "b.crm", "a.crm"])
    labels = [l.split(b" ")[0] for l in out.splitlines()]
    t.expect("blank prefixes", (labels, status), ([b"_:k1b20", b"_:k2b20", b"_:k3b20"], 0))


def progress(t):
    """The progress line: on a terminal, cleared at the end and before a
    failure's line; never in a pipe, nor with --quiet."""
    folder = t.setup({"a.crm": doc(b"a1"), "b.crm": BAD_DOC, "c.crm": doc(b"c1")})
    args = ["-t", "nt", "-o", "all.nt", "a.crm", "b.crm", "c.crm"]

    def on_terminal(extra):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(folder)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execv(t.prog, [t.prog] + extra + args)
        seen = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        _, code = os.waitpid(pid, 0)
        os.close(fd)
        return seen.replace(b"\r\n", b"\n"), os.waitstatus_to_exitcode(code)

    seen, status = on_terminal([])
    lines = b"b.crm:3:11: Error in entity name Widget\n2 exports converted, 1 failed\n"
    drawn = re.findall(rb"\rexports [^\r]*", seen)
    t.expect("progress on a terminal: shown", drawn[-1:] != [] and
             re.fullmatch(rb"\rexports 3/3, 0\.0 MB read, [0-9]+\.[0-9] MB/s", drawn[-1]) is not None, True)
    # Each line drawn is taken away (blanks over it) before a failure's line,
    # and at the end, before the count.
    t.expect("progress on a terminal: cleared", re.sub(rb"(\rexports [^\r]*)+\r +\r", b"", seen), lines)
    t.expect("progress on a terminal: status", status, 1)
    # One export shows the line only once the run has lasted a second: a
    # document on a pipe that pauses in its middle.
    master, slave = os.openpty()
    p = subprocess.Popen([t.prog, "-t", "nt", "-o", "-", "-"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=slave, cwd=folder)
    os.close(slave)
    p.stdin.write(b"<CRMset>" + LONG_BODY)
    p.stdin.flush()
    time.sleep(1.6)
    p.stdin.write(b"</CRMset>")
    p.stdin.close()
    p.wait(timeout=TIMEOUT)
    seen = b""
    while select.select([master], [], [], 0)[0]:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    t.expect("progress of one long export: shown while it runs", re.match(
        rb"(\rexports 0/1, 0\.[0-9] MB read, [0-9.]+ MB/s)+(\rexports 1/1, 0\.[0-9] MB read, [0-9.]+ MB/s)?\r +\r"
        rb"1 export converted, 0 failed\r\n$", seen) is not None or seen, True)
    seen, status = on_terminal(["-q"])
    t.expect("progress with --quiet", seen, b"b.crm:3:11: Error in entity name Widget\n"
                                           b"2 exports converted, 1 failed\n")
    out, err, status = t.run(folder, args)
    t.expect("progress in a pipe", err, b"b.crm:3:11: Error in entity name Widget\n2 exports converted, 1 failed\n")


def out_of_memory(t):
    """Under address-space limits from too small to enough: the whole run, or
    exports that fail with "IN: Not enough memory" while the others are
    converted, or the run ended with exactly "Not enough memory"; status 1
    unless all was converted, and never an abort."""
    import resource
    files = {"d/%02d.crm" % i: doc(b"s%d" % i) for i in range(12)}
    files["d/long.crm"] = LONG_DOC
    folder = t.setup(files)
    os.makedirs(os.path.join(folder, "out"))
    _, _, status = t.run(folder, ["-t", "nt", "--blank-prefix", "m", "-o", "whole.nt", "d"])
    whole = t.read(folder, "whole.nt")
    for workers in ("1", "4"):
        for mib in range(4, 64, 4):
            limit = mib << 20
            for args in (["-o", "all.nt"], ["-o", "-"], ["-d", "out"], ["--check"]):
                argv = [t.prog] + (["-t", "nt", "--blank-prefix", "m"] if args[0] != "--check" else []) + args + ["d"]
                environ = dict(os.environ, CRMSET2RDF_THREADS=workers)
                p = subprocess.run(argv, capture_output=True, timeout=TIMEOUT, cwd=folder, env=environ,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                lines = p.stderr.split(b"\n")[:-1]
                memory = [l for l in lines if l.endswith(b": Not enough memory")]
                if p.returncode == 0:
                    ok = args[0] == "--check" or (p.stderr == b"13 exports converted, 0 failed\n" and
                                                  (args[1] != "all.nt" or t.read(folder, "all.nt") == whole))
                else:
                    # A check reports each good export as it goes: the run may
                    # end for want of memory after some of those lines.
                    checked = [l for l in lines[:-1] if l.endswith(b", no problem")]
                    ok = p.returncode == 1 and (p.stderr == b"Not enough memory\n" or (
                        lines[-1] == b"Not enough memory" and args[0] == "--check" and
                        len(checked) + len(memory) == len(lines) - 1) or (
                        memory and (lines[-1] == b"Not enough memory" or
                                    lines[-1] == b"%d export%s converted, %d failed" % (
                            13 - len(memory), b"" if 13 - len(memory) == 1 else b"s", len(memory)))))
                t.expect("%s within %d MiB, %s workers" % (" ".join(args), mib, workers),
                         ok or (p.returncode, p.stderr), True)


def interrupts(t):
    """SIGINT or SIGTERM while an export waits on a pipe: "Interrupted",
    status 1, the outputs made before it whole, and no temporary file; with
    -o, no joined output at all."""
    import signal
    for sig in (signal.SIGINT, signal.SIGTERM):
        for args, made in ((["-d", "out"], ["a.nt"]), (["-o", "out/all.nt"], [])):
            for workers in ("1", "3"):
                folder = t.setup({"a.crm": doc(b"a1"), "c.crm": doc(b"c1")})
                os.makedirs(os.path.join(folder, "out"))
                fifo = os.path.join(folder, "slow.crm")
                os.mkfifo(fifo)
                environ = dict(os.environ, CRMSET2RDF_THREADS=workers)
                p = subprocess.Popen([t.prog, "-t", "nt", "--base", "http://b/"] + args + ["a.crm", "slow.crm",
                                                                                          "c.crm"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=folder, env=environ)
                # The pipe's writer once the run has opened it to read.
                deadline = time.monotonic() + TIMEOUT
                writer = None
                while writer is None and time.monotonic() < deadline and p.poll() is None:
                    try:
                        writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    except OSError:
                        time.sleep(0.01)
                if writer is not None:
                    os.write(writer, b"<CRMset>\n<CRM_Entity>s1<in_class>E7 A</in_class></CRM_Entity>\n")
                # With -d, a.nt is in place before the pipe is read.
                while made and not os.path.exists(os.path.join(folder, "out", "a.nt")) and \
                        time.monotonic() < deadline and p.poll() is None:
                    time.sleep(0.01)
                time.sleep(0.2)
                if p.poll() is None:
                    p.send_signal(sig)
                try:
                    # An interrupt ends the run at once: one that waits is held for good.
                    out, err = p.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    out, err = p.communicate()
                if writer is not None:
                    os.close(writer)
                label = "%s during %s, %s workers" % (signal.Signals(sig).name, " ".join(args), workers)
                t.expect(label, (out, err, p.returncode, t.listing(folder, "out")),
                         (b"", b"Interrupted\n", 1, made))
                if made:
                    t.expect(label + ": the earlier output", t.read(folder, "out/a.nt"), nt(b"a1"))


def unsafe_names(t):
    """Names with a newline, terminal controls, bytes that are no UTF-8 and a
    leading -: each failure or check line stays one line, its controls shown
    as \\xHH, as a document's own bytes are in a message."""
    folder = t.setup({})
    names = [b"-lead.crm", b"c1\xc2\x9b.crm", b"ctl\x1b[31m.crm", b"gr\xce\xb1.crm", b"inv\xff.crm",
             b"new\nline.crm", b"sp ace.crm"]
    shown = [b"-lead.crm", b"c1\\xc2\\x9b.crm", b"ctl\\x1b[31m.crm", b"gr\xce\xb1.crm", b"inv\xff.crm",
             b"new\\x0aline.crm", b"sp ace.crm"]
    os.makedirs(os.path.join(folder, "d"))
    os.makedirs(os.path.join(folder, "ok"))
    for n in names:
        with open(os.path.join(os.fsencode(folder), b"d/" + n), "wb") as f:
            f.write(BAD_DOC)
    with open(os.path.join(os.fsencode(folder), b"ok/tab\tname.crm"), "wb") as f:
        f.write(doc(b"t1"))
    fails = b"".join(b"d/" + n + b":3:11: Error in entity name Widget\n" for n in shown)
    gone = b"gone\r\x7f.crm"
    rows = [
        (["--check", "d", "ok"], fails + b"ok/tab\\x09name.crm: 1 entity block, 2 statements, no problem\n"
                                        b"1 export converted, 7 failed\n"),
        (["-t", "nt", "-o", "-", "d"], fails + b"0 exports converted, 7 failed\n"),
        (["-t", "nt", "-o", "-", os.fsdecode(gone), "ok"],
         b"gone\\x0d\\x7f.crm: Error in opening input file gone\\x0d\\x7f.crm: No such file or directory\n"
         b"1 export converted, 1 failed\n"),
        (["-d", "out", "d/new\nline.crm", "x/new\nline.xml"],
         b"Inputs d/new\\x0aline.crm and x/new\\x0aline.xml would both be written to out/new\\x0aline.rdf\n"),
    ]
    # Messages made while converting name the input too: a small export and
    # one through the pipeline.
    os.makedirs(os.path.join(folder, "e"))
    for n, data in ((b"e/sm\x1ball.crm", b""), (b"e/la\x1brge.crm", b" " * 300000)):
        with open(os.path.join(os.fsencode(folder), n), "wb") as f:
            f.write(data)
    rows.append((["--check", "e"], b"e/la\\x1brge.crm:1:300001: No <CRMset> root in input file e/la\\x1brge.crm\n"
                                   b"e/sm\\x1ball.crm:1:1: No <CRMset> root in input file e/sm\\x1ball.crm\n"
                                   b"0 exports converted, 2 failed\n"))
    os.makedirs(os.path.join(folder, "out"))
    for args, err in rows:
        for env in SETTINGS[:2]:
            out, got, status = t.run(folder, args, env=env)
            t.expect("names shown safely %r %s" % (args, env), (got, status), (err, 1))
    # A folder that cannot be read ends the run, its name shown the same way:
    # run as another user where this one reads everything.
    os.makedirs(os.path.join(folder, "ok", "lo\nck"), mode=0o700)
    os.chmod(os.path.join(folder, "ok", "lo\nck"), 0o000)
    os.chmod(folder, 0o755)
    user = (lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
    p = subprocess.run([t.prog, "--check", "ok"], capture_output=True, timeout=TIMEOUT, cwd=folder,
                       preexec_fn=user)
    t.expect("an unreadable folder's name shown safely", (p.stdout, p.stderr, p.returncode),
             (b"", b"Error reading input folder ok/lo\\x0ack\n: Permission denied\n", 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prog", required=True)
    parser.add_argument("--sanitized", action="store_true", help="no runs under address-space limits")
    a = parser.parse_args()
    t = Test(os.path.abspath(a.prog))
    checks = [many_runs, output_folder, joined_output, file_lists, blank_prefixes, progress, interrupts, unsafe_names]
    if not a.sanitized:
        checks.append(out_of_memory)
    for check in checks:
        check(t)
    print("%d passed, %d failed" % (t.passed, t.failures))
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
