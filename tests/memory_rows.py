#!/usr/bin/env python3
"""The ways the input can arrive that once made memory grow with the input, hung
or crashed the run, each at a reduced size: every run must give the output of
one worker reading the file, and (outside the sanitizers) stay within the
bound on memory that the settings give (docs/performance.md, "Memory").

    memory_rows.py --prog PATH --gen PATH --timer PATH [--sanitized] [--only NAME]

--gen is bench/gen (the benchmark's document generator), --timer bench/timer,
which reports the peak resident set of the program alone (a Python child
would also count the interpreter it was forked from).
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time
import zlib

KIB = 1024
MIB = 1024 * KIB
TIMEOUT = 120


def bound(workers, piece, direct, stem=False, check=False):
    """The bound on the peak resident set, in bytes, as docs/performance.md states it;
    with `check`, of --check on a pipe, which also keeps a copy of the
    read-ahead, in blocks of up to 64 KiB."""
    n = max(1, min(workers, 64))
    piece = max(1, min(piece, 1 << 30))
    block = 256 * KIB if n >= 2 else 64 * KIB
    frag = 64 * KIB
    out_block = 256 * KIB
    per_block = block + 16 + 256
    window = 4 * block if n == 1 else max(4 * block, (2 if direct else 1) * (n + 1) * piece)
    if direct:
        inp = n * (block + 16) + 64 * KIB
    else:
        inp = window + (n + 4 + (12 if n > 1 else 0)) * per_block + 2 * per_block
    out = 2 * window + 2 * n * frag + MIB + out_block + 10 * frag
    # The program, its stacks and per-worker state, and the longest tag,
    # text and entity nesting of these documents.
    base = 6 * MIB + n * 160 * KIB
    trail = inp + 2 * 64 * KIB if check else 0
    return inp + out + base + trail


class Runner:
    def __init__(self, args, folder):
        self.prog = args.prog
        self.timer = args.timer
        self.sanitized = args.sanitized
        self.folder = folder
        self.failures = []

    def run(self, name, argv, env, feed=None, expected=None, workers=1, piece=512 * KIB, direct=False,
            slow_out=False, check=False, extra=0):
        """Runs the program through the timer; `feed` writes standard input;
        `extra` is what the document's longest tag or text adds to the bound.
        With `slow_out` the output goes to a pipe that is read only once the
        input is all written, or after two seconds: the conversion waits for
        the writer meanwhile, and the reader reads ahead as far as it will."""
        report = os.path.join(self.folder, "report")
        out = os.path.join(self.folder, "out.rdf")
        full_env = dict(os.environ)
        full_env.pop("CRMSET2RDF_THREADS", None)
        full_env.pop("CRMSET2RDF_PIECE", None)
        full_env.update(env)
        command = [self.timer, report, self.prog] + [a.replace("{OUT}", "/dev/stdout" if slow_out else out)
                                                      for a in argv]
        limit = bound(workers, piece, direct, check=check) + extra
        if os.path.exists(out):
            os.remove(out)

        def cap_memory():
            # A fault that makes memory grow must not take the machine's.
            # The cap is on address space, where the C library reserves an
            # allocation arena for each thread that meets another in it
            # (64 MiB, mapped at twice that while it is aligned), used or
            # not: with 64 workers that is over 4 GiB, and a cap that leaves
            # no room for them fails a run now and then, when the threads
            # happen to meet in more arenas.
            arenas = (max(1, min(workers, 64)) + 2) * 128 * MIB
            cap = max(4 * limit, 2 << 30) + arenas
            resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

        start = time.monotonic()
        proc = subprocess.Popen(command, stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                                stdout=subprocess.PIPE if slow_out else subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=full_env,
                                preexec_fn=None if self.sanitized else cap_memory)
        errors = []
        fed = threading.Event()
        collected = []
        if feed:
            def write():
                try:
                    feed(proc.stdin)
                except (BrokenPipeError, OSError):
                    pass
                finally:
                    fed.set()
                    try:
                        proc.stdin.close()
                    except OSError:
                        pass
            threading.Thread(target=write, daemon=True).start()
        if slow_out:
            def collect():
                # Until the input is written, or the program stops reading it.
                fed.wait(2)
                collected.append(proc.stdout.read())
            collector = threading.Thread(target=collect, daemon=True)
            collector.start()
        try:
            _, err = proc.communicate(timeout=TIMEOUT) if not feed else (None, self._wait(proc))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            print("FAIL %s: no end after %d s" % (name, TIMEOUT))
            self.failures.append("%s: no end after %d s" % (name, TIMEOUT))
            return
        status = proc.returncode
        seconds = time.monotonic() - start
        if slow_out:
            collector.join(TIMEOUT)
            got = collected[0] if collected else b""
        elif os.path.exists(out):
            with open(out, "rb") as f:
                got = f.read()
        else:
            got = b""  # --check writes no output
        exp_bytes, exp_err, exp_status = expected
        if got != exp_bytes:
            errors.append("output differs (%d bytes, expected %d)" % (len(got), len(exp_bytes)))
        if err != exp_err or status != exp_status:
            errors.append("status %d %r, expected %d %r" % (status, err[:200], exp_status, exp_err[:200]))
        with open(report) as f:
            peak = int(f.read().split()[3]) * KIB
        line = "%-60s %7.1f MiB (bound %7.1f MiB) %5.2f s" % (name, peak / MIB, limit / MIB, seconds)
        if not self.sanitized and peak > limit:
            errors.append("peak resident set %.1f MiB over the bound %.1f MiB" % (peak / MIB, limit / MIB))
        print(("FAIL " if errors else "ok   ") + line)
        for e in errors:
            print("     " + e)
            self.failures.append("%s: %s" % (name, e))

    def _wait(self, proc):
        deadline = time.monotonic() + TIMEOUT
        while proc.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(proc.args, TIMEOUT)
            time.sleep(0.01)
        return proc.stderr.read()


def reference(prog, path, folder):
    """One worker reading the file: the output every other way must give."""
    out = os.path.join(folder, "ref.rdf")
    env = dict(os.environ, CRMSET2RDF_THREADS="1")
    env.pop("CRMSET2RDF_PIECE", None)
    proc = subprocess.run([prog, path, out], stderr=subprocess.PIPE, env=env, timeout=TIMEOUT)
    with open(out, "rb") as f:
        return f.read(), proc.stderr, proc.returncode


def whole(data, chunk=1 << 16):
    def feed(pipe):
        for i in range(0, len(data), chunk):
            pipe.write(data[i:i + chunk])
            pipe.flush()
    return feed


def gunzip(compressed, chunk=1 << 14):
    """As `zcat export.crm.gz |`: a producer somewhat slower than the
    conversion, so that the conversion keeps catching up with the reader."""
    def feed(pipe):
        d = zlib.decompressobj(16 + zlib.MAX_WBITS)
        for i in range(0, len(compressed), chunk):
            pipe.write(d.decompress(compressed[i:i + chunk]))
            pipe.flush()
        pipe.write(d.flush())
    return feed


def gzipped(data):
    c = zlib.compressobj(1, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    return c.compress(data) + c.flush()


def byte_at_a_time(data):
    def feed(pipe):
        fd = pipe.fileno()
        for i in range(len(data)):
            os.write(fd, data[i:i + 1])
    return feed


def in_writes(data, size):
    def feed(pipe):
        fd = pipe.fileno()
        for i in range(0, len(data), size):
            os.write(fd, data[i:i + size])
    return feed


def repeated(pattern, total, before=b"", after=b""):
    """`before`, `pattern` repeated to `total` bytes, `after`, written as it
    goes: nothing the size of the input is held."""
    def feed(pipe):
        fd = pipe.fileno()
        if before:
            os.write(fd, before)
        chunk = memoryview(pattern * max(1, MIB // len(pattern)))
        left = total
        while left > 0:
            part = chunk[:left]
            while part:
                n = os.write(fd, part)
                part = part[n:]
                left -= n
        if after:
            os.write(fd, after)
    return feed


def write_file(path, feed):
    with open(path, "wb") as f:
        feed(f)


def reference_with(prog, args, folder):
    """The output of one worker reading the file, with these arguments."""
    out = os.path.join(folder, "ref.out")
    env = dict(os.environ, CRMSET2RDF_THREADS="1")
    env.pop("CRMSET2RDF_PIECE", None)
    proc = subprocess.run([prog] + args + [out], stderr=subprocess.PIPE, env=env, timeout=TIMEOUT)
    with open(out, "rb") as f:
        return f.read(), proc.stderr, proc.returncode


def check_reference(prog, path):
    """What --check says of the document read from standard input."""
    with open(path, "rb") as f:
        run = subprocess.run([prog, "--check", "/dev/stdin"], stdin=f, capture_output=True, timeout=TIMEOUT)
    return run.stdout, run.stderr, run.returncode


def in_reads(data, parts, pause=0.2):
    def feed(pipe):
        step = (len(data) + parts - 1) // parts
        for i in range(0, len(data), step):
            pipe.write(data[i:i + step])
            pipe.flush()
            time.sleep(pause)
    return feed


def kept_open(data, chunk, hold):
    """Small chunks, then the pipe stays open: the run ends at </CRMset>."""
    def feed(pipe):
        for i in range(0, len(data), chunk):
            pipe.write(data[i:i + chunk])
            pipe.flush()
        time.sleep(hold)
    return feed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--timer", required=True)
    ap.add_argument("--sanitized", action="store_true")
    ap.add_argument("--only")
    args = ap.parse_args()
    # Sizes where the old growth shows well above the bound; smaller under
    # the sanitizers, where only the outcome is checked.
    big = 4 if args.sanitized else 48
    trickle = 0.05 if args.sanitized else 0.4

    with tempfile.TemporaryDirectory() as folder:
        r = Runner(args, folder)

        def document(name, mb, prefix=None):
            path = os.path.join(folder, name)
            subprocess.run([args.gen, str(mb), path], check=True, timeout=TIMEOUT)
            if prefix is not None:
                # A stray end tag right after the root's start tag: the state
                # is never the one a piece starts from, so no piece confirms.
                with open(path, "rb") as f:
                    data = f.read()
                at = data.index(b"<CRMset>") + len(b"<CRMset>")
                with open(path, "wb") as f:
                    f.write(data[:at] + prefix + data[at:])
            with open(path, "rb") as f:
                return path, f.read()

        def want(name):
            return not args.only or args.only in name

        doc, data = document("doc.crm", big)
        ref = reference(args.prog, doc, folder)
        pipe = ["/dev/stdin", "{OUT}"]
        file_ = [doc, "{OUT}"]
        default = int(subprocess.run([sys.executable, "-c", "import os; print(min(len(os.sched_getaffinity(0)), 8))"],
                                     capture_output=True, text=True).stdout)

        # 1: a compressed export through a pipe.
        if want("row 1"):
            packed = gzipped(data)
            r.run("row 1: %d MB through a pipe from gunzip, default workers" % big, pipe, {}, gunzip(packed), ref,
                  workers=default)
            r.run("row 1: %d MB through a pipe from gunzip, 1 worker" % big, pipe, {"CRMSET2RDF_THREADS": "1"},
                  gunzip(packed), ref)
            r.run("row 1: %d MB through a pipe, default workers" % big, pipe, {}, whole(data), ref,
                  workers=default)
        # 2: a pipe written one byte per write.
        if want("row 2"):
            small, small_data = document("small.crm", trickle)
            small_ref = reference(args.prog, small, folder)
            for w in (default, 4, 1):
                r.run("row 2: %.2f MB one byte per write, %d workers" % (trickle, w), pipe,
                      {"CRMSET2RDF_THREADS": str(w)}, byte_at_a_time(small_data), small_ref, workers=w)
            # More output than the conversion keeps waiting for the writer:
            # the reader then reads ahead, a byte per read.
            slow = 0.1 if args.sanitized else 2
            slow_doc, slow_data = document("slow.crm", slow)
            slow_ref = reference(args.prog, slow_doc, folder)
            for w in (default, 1):
                r.run("row 2: %.2f MB one byte per write, into a slow pipe, %d workers" % (slow, w), pipe,
                      {"CRMSET2RDF_THREADS": str(w)}, byte_at_a_time(slow_data), slow_ref, workers=w,
                      slow_out=True)
            # --check keeps a copy of what the reader reads ahead, which reads
            # of a few bytes once made many times larger than its bytes.
            few = 0.1 if args.sanitized else 16
            check_doc, check_data = document("check.crm", few)
            check_ref = check_reference(args.prog, check_doc)
            r.run("row 2: --check, %.1f MB in writes of 3 bytes, default workers" % few, ["--check", "/dev/stdin"],
                  {}, in_writes(check_data, 3), check_ref, workers=default, check=True)
        # 3: a stray end tag, then good blocks: no piece ever confirms.
        if want("row 3"):
            stray, stray_data = document("stray.crm", big, b"\n</P1_is_identified_by>")
            stray_ref = reference(args.prog, stray, folder)
            r.run("row 3: stray end tag, %d MB file, default workers" % big, [stray, "{OUT}"], {}, None, stray_ref,
                  workers=default, direct=default > 1)
            r.run("row 3: stray end tag, %d MB pipe, default workers" % big, pipe, {}, whole(stray_data), stray_ref,
                  workers=default)
        # 4 and 5: pieces of a byte or a few KiB, with 4 and 64 workers.
        if want("row 4") or want("row 5"):
            for w, piece in ((4, 1), (64, 1), (64, 4096)):
                env = {"CRMSET2RDF_THREADS": str(w), "CRMSET2RDF_PIECE": str(piece)}
                r.run("rows 4, 5: %d MB file, %d workers, pieces of %d" % (big, w, piece), file_, env, None, ref,
                      workers=w, piece=piece, direct=True)
                r.run("rows 4, 5: %d MB pipe, %d workers, pieces of %d" % (big, w, piece), pipe, env, whole(data),
                      ref, workers=w, piece=piece)
        # 6: piece sizes whose products with the workers overflow 64 bits.
        if want("row 6"):
            for w, piece in ((3, 4611686018427387903), (7, 2635249153387078802), (63, 18446744073709551615)):
                env = {"CRMSET2RDF_THREADS": str(w), "CRMSET2RDF_PIECE": str(piece)}
                small, small_data = document("three.crm", 1)
                small_ref = reference(args.prog, small, folder)
                r.run("row 6: 1 MB pipe in three reads, %d workers, pieces of %d" % (w, piece), pipe, env,
                      in_reads(small_data, 3), small_ref, workers=w, piece=piece)
        # 7: a reader left waiting on a pipe kept open after the document.
        if want("row 7"):
            kept, kept_data = document("kept.crm", 0.1)
            kept_ref = reference(args.prog, kept, folder)
            for w in (default, 1):
                r.run("row 7: 0.1 MB in chunks of 7, pipe kept open, %d workers" % w, pipe,
                      {"CRMSET2RDF_THREADS": str(w)}, kept_open(kept_data, 7, 30), kept_ref, workers=w)

        # 8: input before the root, however much of it, costs nothing: a
        # tag of junk without its '>', one with a document after it, and
        # zero bytes as from a device. Through a pipe, which cannot be read
        # again, --check keeps no copy of it either.
        junk = 8 * MIB if args.sanitized else 500 * MIB
        if want("row 8"):
            noroot = (b"", b"No <CRMset> root in input file /dev/stdin\n", 1)
            checked_noroot = (b"", b"/dev/stdin:1:%d: No <CRMset> root in input file /dev/stdin\n" % (junk + 1), 1)
            for w in (default, 1):
                r.run("row 8: %d MiB of junk without '>', pipe, %d workers" % (junk // MIB, w), pipe,
                      {"CRMSET2RDF_THREADS": str(w)}, repeated(b"junk ", junk), noroot, workers=w)
            r.run("row 8: --check, %d MiB of junk without '>', pipe" % (junk // MIB), ["--check", "/dev/stdin"], {},
                  repeated(b"junk ", junk), checked_noroot, workers=default, check=True)
            small, small_data = document("behind.crm", trickle)
            small_ref = reference(args.prog, small, folder)
            behind = os.path.join(folder, "behind-junk.crm")
            write_file(behind, repeated(b"junk ", junk, b"<", b">\n" + small_data))
            for w in (default, 1):
                r.run("row 8: a document behind %d MiB of junk, file, %d workers" % (junk // MIB, w),
                      [behind, "{OUT}"], {"CRMSET2RDF_THREADS": str(w)}, None, small_ref, workers=w,
                      direct=w > 1)
                r.run("row 8: a document behind %d MiB of junk, pipe, %d workers" % (junk // MIB, w), pipe,
                      {"CRMSET2RDF_THREADS": str(w)}, repeated(b"junk ", junk, b"<", b">\n" + small_data),
                      small_ref, workers=w)
            r.run("row 8: --check, a document behind %d MiB of junk, pipe" % (junk // MIB),
                  ["--check", "/dev/stdin"], {}, repeated(b"junk ", junk, b"<", b">\n" + small_data),
                  check_reference(args.prog, small), workers=default, check=True)
            os.remove(behind)
            zeros = 16 * MIB if args.sanitized else 2048 * MIB
            r.run("row 8: %d MiB of zero bytes, pipe, default workers" % (zeros // MIB), pipe, {},
                  repeated(b"\0", zeros), noroot, workers=default)
            r.run("row 8: --check, %d MiB of zero bytes, pipe" % (zeros // MIB), ["--check", "/dev/stdin"], {},
                  repeated(b"\0", zeros),
                  (b"", b"/dev/stdin:1:%d: No <CRMset> root in input file /dev/stdin\n" % (zeros + 1), 1),
                  workers=default, check=True)
        # 9: a long text costs at most twice its length over the bound, in
        # every format, with one worker and several; a tag longer than the
        # language allows is refused in small memory.
        if want("row 9"):
            size = 4 * MIB if args.sanitized else 200 * MIB
            text = os.path.join(folder, "text.crm")
            write_file(text, repeated(b"a text of many lines, with a\n", size,
                                      b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P3_has_note>",
                                      b"</P3_has_note>\n</CRM_Entity>\n</CRMset>\n"))
            for fmt in ("rdfxml", "rdfxml-utf8", "ntriples", "turtle"):
                fmt_ref = reference_with(args.prog, ["-t", fmt, text], folder)
                for w in (1, default):
                    r.run("row 9: a text of %d MiB, %s, file, %d workers" % (size // MIB, fmt, w),
                          ["-t", fmt, text, "{OUT}"], {"CRMSET2RDF_THREADS": str(w)}, None, fmt_ref, workers=w,
                          direct=w > 1, extra=2 * size)
                del fmt_ref
            # The same with Greek letters, recoded for every format but rdfxml.
            greek = os.path.join(folder, "greek.crm")
            write_file(greek, repeated(b"\xe1\xe2\xe3 text \xe4\xe5 many lines, with a\n", size,
                                       b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P3_has_note>",
                                       b"</P3_has_note>\n</CRM_Entity>\n</CRMset>\n"))
            for fmt in ("rdfxml-utf8", "ntriples", "turtle"):
                fmt_ref = reference_with(args.prog, ["-t", fmt, greek], folder)
                for w in (1, default):
                    r.run("row 9: a Greek text of %d MiB, %s, file, %d workers" % (size // MIB, fmt, w),
                          ["-t", fmt, greek, "{OUT}"], {"CRMSET2RDF_THREADS": str(w)}, None, fmt_ref, workers=w,
                          direct=w > 1, extra=2 * size)
                del fmt_ref
            os.remove(greek)
            # A long identifier, the subject of every triple of its entity.
            ident = os.path.join(folder, "ident.crm")
            write_file(ident, repeated(b"x" * 64, size, b"<CRMset>\n<CRM_Entity>",
                                       b"\n<in_class>E7 A</in_class>\n<P3_has_note>n1</P3_has_note>\n"
                                       b"<P4_has_time-span>id2</P4_has_time-span>\n</CRM_Entity>\n</CRMset>\n"))
            for fmt in ("rdfxml", "ntriples", "turtle"):
                fmt_ref = reference_with(args.prog, ["-t", fmt, ident], folder)
                for w in (1, default):
                    r.run("row 9: an identifier of %d MiB, %s, file, %d workers" % (size // MIB, fmt, w),
                          ["-t", fmt, ident, "{OUT}"], {"CRMSET2RDF_THREADS": str(w)}, None, fmt_ref, workers=w,
                          direct=w > 1, extra=2 * size)
                del fmt_ref
            os.remove(ident)
            # The same with what escaping changes: a space, percent-encoded,
            # and a reference, decoded, every KiB; the triple formats make
            # the term from the text as read, with no escaped copy beside it.
            for what, unit in (("a space", b"x" * 1023 + b" "), ("&amp;", b"x" * 1019 + b"&amp;")):
                write_file(ident, repeated(unit, size, b"<CRMset>\n<CRM_Entity>http://example.org/",
                                           b"\n<in_class>E7 A</in_class>\n<P3_has_note>n1</P3_has_note>\n"
                                           b"<P4_has_time-span>id2</P4_has_time-span>\n</CRM_Entity>\n</CRMset>\n"))
                for fmt in ("ntriples", "turtle"):
                    fmt_ref = reference_with(args.prog, ["-t", fmt, ident], folder)
                    for w in (1, 8):
                        r.run("row 9: an identifier of %d MiB with %s every KiB, %s, file, %d workers"
                              % (size // MIB, what, fmt, w), ["-t", fmt, ident, "{OUT}"],
                              {"CRMSET2RDF_THREADS": str(w)}, None, fmt_ref, workers=w, direct=w > 1, extra=2 * size)
                    del fmt_ref
                os.remove(ident)
            text_check = check_reference(args.prog, text)
            r.run("row 9: --check, a text of %d MiB, file" % (size // MIB), ["--check", text], {}, None,
                  text_check[:1] + (text_check[1].replace(b"/dev/stdin", text.encode()),) + text_check[2:],
                  workers=default, direct=True, extra=2 * size)
            # Through a pipe the record of the input keeps only the text's
            # start, where a failure about it is placed.
            r.run("row 9: --check, a text of %d MiB, pipe" % (size // MIB), ["--check", "/dev/stdin"], {},
                  repeated(b"a text of many lines, with a\n", size,
                           b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P3_has_note>",
                           b"</P3_has_note>\n</CRM_Entity>\n</CRMset>\n"),
                  text_check, workers=default, check=True, extra=2 * size)
            os.remove(text)
            tag = os.path.join(folder, "tag.crm")
            head = b"<CRMset>\n<CRM_Entity>id1\n<in_class>E7 A</in_class>\n<P4_"
            write_file(tag, repeated(b"z", size, head, b">id2</P4_x>\n</CRM_Entity>\n</CRMset>\n"))
            tag_ref = reference(args.prog, tag, folder)
            for w in (1, default):
                r.run("row 9: a tag of %d MiB, file, %d workers" % (size // MIB, w), [tag, "{OUT}"],
                      {"CRMSET2RDF_THREADS": str(w)}, None, tag_ref, workers=w, direct=w > 1)
            r.run("row 9: a tag of %d MiB, pipe, default workers" % (size // MIB), pipe, {},
                  repeated(b"z", size, head, b">"), tag_ref, workers=default)
            os.remove(tag)

        if r.failures:
            print("%d failed" % len(r.failures))
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
