#!/usr/bin/env python3
"""The output's life and the runs that end early: an interrupted run (SIGPIPE
too), nothing made before the root, the output's folder moved, two runs
writing one path, --check's report to a full device, and memory that runs
out in any thread, at several worker counts.

    output_test.py --prog PATH [--sanitized]

--sanitized skips the runs under address-space limits, which a sanitized
build cannot take.
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
NO_MEMORY = b"Not enough memory\n"


def document(kind, count):
    """A document of `count` entity blocks of class E7 `kind`."""
    blocks = (b"<CRM_Entity>id%d<in_class>E7 %s</in_class><P3_has_note>note %d of %s</P3_has_note></CRM_Entity>\n"
              % (i, kind, i, kind) for i in range(count))
    return b"<CRMset>\n" + b"".join(blocks) + b"</CRMset>\n"


# A start that makes more output than the writer waits for before it takes
# any (256 KiB), then stops inside an entity: a run fed it on a pipe has its
# temporary file and waits for the rest.
UNFINISHED = document(b"Alpha", 4000)[:-len(b"</CRMset>\n")] + \
    b"<CRM_Entity>id1<in_class>E7 A</in_class><P3_has_note>a"


def temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(".crmset2rdf-")]


class Test:
    def __init__(self, prog, folder):
        self.prog = prog
        self.folder = folder
        self.failures = []

    def fail(self, name, why):
        self.failures.append("%s: %s" % (name, why))
        print("FAIL %s: %s" % (name, why))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def convert(self, inp, out, env=None, **kw):
        return subprocess.run([self.prog, inp, out], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, env=env, **kw)

    def interrupted(self):
        """A signal in the middle of a run: the old output stays, the
        temporary file goes, "Interrupted" and status 1."""
        old = b"the result of an earlier run\r\n"
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = "interrupted by %s" % signal.Signals(sig).name
            out = self.write("interrupted.rdf", old)
            # The run ends at once, its threads where they are: ThreadSanitizer
            # would call them leaked.
            env = dict(os.environ)
            env["TSAN_OPTIONS"] = ":".join(filter(None, [env.get("TSAN_OPTIONS"), "report_thread_leaks=0"]))
            proc = subprocess.Popen([self.prog, "-", out], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env)
            # The run waits for the rest of the document on the pipe.
            proc.stdin.write(UNFINISHED)
            proc.stdin.flush()
            deadline = time.monotonic() + 10
            while not temporaries(self.folder) and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.1)
            proc.send_signal(sig)
            try:
                _, err = proc.communicate(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                self.fail(name, "did not end")
                continue
            if proc.returncode != 1 or err != b"Interrupted\n":
                self.fail(name, "status %d, message %r" % (proc.returncode, err))
            if self.read("interrupted.rdf") != old:
                self.fail(name, "the old output was changed")
            if temporaries(self.folder):
                self.fail(name, "temporary files left: %s" % temporaries(self.folder))
                for t in temporaries(self.folder):
                    os.unlink(self.path(t))

    def waiting_run(self, out, data, folder=None, stdout=subprocess.PIPE):
        """A run of `out` fed `data` on a pipe kept open, and, when `folder`
        is given, once its temporary file is there (None when it never
        comes)."""
        env = dict(os.environ)
        env["TSAN_OPTIONS"] = ":".join(filter(None, [env.get("TSAN_OPTIONS"), "report_thread_leaks=0"]))
        proc = subprocess.Popen([self.prog, "-", out], stdin=subprocess.PIPE, stdout=stdout,
                                stderr=subprocess.PIPE, env=env)
        proc.stdin.write(data)
        proc.stdin.flush()
        if folder is not None:
            deadline = time.monotonic() + 10
            while not temporaries(folder) and time.monotonic() < deadline:
                time.sleep(0.02)
            if not temporaries(folder):
                proc.kill()
                proc.communicate()
                return None
        time.sleep(0.1)
        return proc

    def ended(self, name, proc):
        if proc.stdin.closed:
            proc.stdin = None
        try:
            _, err = proc.communicate(timeout=TIMEOUT)
            return err
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail(name, "did not end")
            return None

    def sigpipe(self):
        """SIGPIPE sent to a run writing a file ends it like the other
        interrupts; on standard output it keeps its default action."""
        name = "SIGPIPE to a run writing a file"
        old = b"the result of an earlier run\r\n"
        out = self.write("piped.rdf", old)
        proc = self.waiting_run(out, UNFINISHED, self.folder)
        if proc is None:
            self.fail(name, "no temporary file was made after the root")
            return
        proc.send_signal(signal.SIGPIPE)
        err = self.ended(name, proc)
        if err is not None and (proc.returncode != 1 or err != b"Interrupted\n"):
            self.fail(name, "status %d, message %r" % (proc.returncode, err))
        if self.read("piped.rdf") != old:
            self.fail(name, "the old output was changed")
        for t in temporaries(self.folder):
            self.fail(name, "temporary file left: %s" % t)
            os.unlink(self.path(t))
        name = "SIGPIPE to a run writing standard output"
        proc = self.waiting_run("-", b"<CRMset><CRM_Entity>id1<in_class>E7 A</in_class>")
        proc.send_signal(signal.SIGPIPE)
        err = self.ended(name, proc)
        if err is not None and (proc.returncode != -signal.SIGPIPE or err):
            self.fail(name, "status %d, message %r" % (proc.returncode, err))

    def before_root(self):
        """Until the root's start tag is read, nothing is made in the output's
        folder, whatever the run has read."""
        for data in (b'<?xml version="1.0"?>\n', b"junk\n" * 100000, b"<?xml version='1.0'?><!-- a"):
            name = "before the root of %r" % data[:24]
            out = self.path("early.rdf")
            proc = self.waiting_run(out, data)
            time.sleep(0.3)
            made = temporaries(self.folder) + (["early.rdf"] if os.path.exists(out) else [])
            if made:
                self.fail(name, "made before the root: %s" % made)
            proc.stdin.close()
            err = self.ended(name, proc)
            if err is not None and (proc.returncode != 1 or err != b"No <CRMset> root in input file -\n"):
                self.fail(name, "status %d, message %r" % (proc.returncode, err))
            for t in temporaries(self.folder) + (["early.rdf"] if os.path.exists(out) else []):
                self.fail(name, "left behind: %s" % t)
                os.unlink(self.path(t))

    def open_fails_at_root(self):
        """An output that could be made when the run began but no longer can
        when the root is read fails there, as an open fails."""
        name = "the output's folder removed before the root"
        folder = self.path("gone")
        os.mkdir(folder)
        out = os.path.join(folder, "out.rdf")
        proc = self.waiting_run(out, b'<?xml version="1.0"?>\n')
        os.rmdir(folder)
        proc.stdin.write(UNFINISHED + b"</P3_has_note></CRM_Entity></CRMset>\n")
        proc.stdin.close()
        err = self.ended(name, proc)
        expected = b"Error in opening output file " + out.encode() + b"\n: No such file or directory\n"
        if err is not None and (proc.returncode != 1 or err != expected):
            self.fail(name, "status %d, message %r" % (proc.returncode, err))

    def folder_moved(self):
        """The output's folder renamed during the run: the temporary file is
        removed from where the folder went, by an interrupt, by a failure of
        the input, and when it cannot be put in place."""
        data = UNFINISHED
        for how in ("interrupt", "input failure", "complete run"):
            name = "folder moved, then %s" % how
            first, moved = self.path("first"), self.path("moved")
            os.mkdir(first)
            proc = self.waiting_run(os.path.join(first, "out.rdf"), data, first)
            if proc is None:
                self.fail(name, "no temporary file was made after the root")
                os.rmdir(first)
                continue
            os.rename(first, moved)
            if how == "interrupt":
                proc.send_signal(signal.SIGINT)
            elif how == "complete run":
                proc.stdin.write(b"</P3_has_note></CRM_Entity></CRMset>\n")
            proc.stdin.close()
            err = self.ended(name, proc)
            if err is not None and proc.returncode != 1:
                self.fail(name, "status %d, message %r" % (proc.returncode, err))
            left = os.listdir(moved)
            if left:
                self.fail(name, "left in the moved folder: %s" % left)
            for t in left:
                os.unlink(os.path.join(moved, t))
            os.rmdir(moved)

    def two_runs(self):
        """Two runs writing one path at once: the output is one of the two
        documents, whole."""
        # Of one length, so that a mix of the two is neither.
        a = self.write("a.crm", document(b"Alpha", 60000))
        b = self.write("b.crm", document(b"Gamma", 60000))
        whole = []
        for inp in (a, b):
            r = self.convert(inp, self.path("alone.rdf"))
            whole.append(self.read("alone.rdf"))
        assert len(whole[0]) == len(whole[1]) and whole[0] != whole[1]
        for attempt in range(5):
            out = self.path("shared.rdf")
            runs = [subprocess.Popen([self.prog, inp, out], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE) for inp in (a, b)]
            for r in runs:
                _, err = r.communicate(timeout=TIMEOUT)
                if r.returncode != 0 or err:
                    self.fail("two runs, one output", "status %d, message %r" % (r.returncode, err))
            got = self.read("shared.rdf")
            if got not in whole:
                self.fail("two runs, one output", "attempt %d: the output is neither document (%d bytes)"
                          % (attempt, len(got)))
                break
        if temporaries(self.folder):
            self.fail("two runs, one output", "temporary files left: %s" % temporaries(self.folder))

    def check_report(self):
        """--check whose report cannot be written fails."""
        good = self.write("good.crm", document(b"Alpha", 10))
        bad = self.write("bad.crm", b"<CRMset><CRM_Entity>id1<in_class>E7 A</in_class><Pfoo>")
        for name, inp in (("a good document", good), ("a bad document", bad)):
            with open("/dev/full", "wb") as full:
                r = subprocess.run([self.prog, "--check", inp], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=full, timeout=TIMEOUT)
            if r.returncode != 1:
                self.fail("--check of %s to a full device" % name, "status %d, expected 1" % r.returncode)

    def out_of_memory(self):
        """Under address-space limits from too small to enough, at 1, 4 and 8
        workers: the whole output and status 0, or exactly "Not enough
        memory" and status 1; never an abort. The output of a failed run is
        not looked at."""
        inp = self.write("large.crm", document(b"Widget", 120000))  # about 10 MB
        r = self.convert(inp, self.path("large.rdf"))
        expected = self.read("large.rdf")
        limits = [mib << 20 for mib in list(range(4, 64, 4)) + list(range(64, 400, 24))]
        for workers in (1, 4, 8):
            env = dict(os.environ, CRMSET2RDF_THREADS=str(workers), CRMSET2RDF_PIECE=str(256 << 10))
            completed = 0
            for limit in limits:
                name = "%d workers within %d MiB" % (workers, limit >> 20)
                out = self.path("limited.rdf")
                if os.path.exists(out):
                    os.unlink(out)
                for args in ([inp, out], ["--check", inp]):
                    r = subprocess.run([self.prog] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=TIMEOUT, env=env,
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                    what = name + (" (--check)" if args[0] == "--check" else "")
                    if args[0] == "--check":
                        # Bare when memory ran out before the check began.
                        ok = (r.returncode == 0 and r.stderr.endswith(b", no problem\n")) or \
                             (r.returncode == 1 and r.stderr in (inp.encode() + b": " + NO_MEMORY, NO_MEMORY))
                    elif r.returncode == 0:
                        ok = not r.stderr and self.read("limited.rdf") == expected
                        completed += ok
                    else:
                        ok = r.returncode == 1 and r.stderr == NO_MEMORY
                    if not ok:
                        self.fail(what, "status %d, message %r" % (r.returncode, r.stderr[:200]))
                for t in temporaries(self.folder):
                    self.fail(name, "temporary file left: %s" % t)
                    os.unlink(self.path(t))
            if completed == 0:
                self.fail("%d workers" % workers, "no limit was enough: the limits test nothing")
        self.out_of_memory_piped(inp)

    def out_of_memory_piped(self, inp):
        """The same through a pipe, from cat, where the reader thread keeps
        the input's blocks: memory may run out wherever one is released, so
        the limits are close together around the few MiB where the run stops
        between reading and converting."""
        args = [self.prog, "-t", "ntriples", "-", self.path("piped.nt")]
        with open(inp, "rb") as f:
            subprocess.run(args, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, check=True)
        expected = self.read("piped.nt")
        # Near the smallest limits that work the C library's allocator tries
        # and fails to map an arena for each thread at every allocation, so a
        # run there takes seconds: a limit a MiB.
        limits = range(7 << 20, 16 << 20, 1 << 20)
        for workers in (4, 8):
            env = dict(os.environ, CRMSET2RDF_THREADS=str(workers))
            env.pop("CRMSET2RDF_PIECE", None)
            for limit in limits:
                name = "%d workers within %d KiB, through a pipe" % (workers, limit >> 10)
                if os.path.exists(self.path("piped.nt")):
                    os.unlink(self.path("piped.nt"))
                cat = subprocess.Popen(["cat", inp], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    r = subprocess.run(args, stdin=cat.stdout, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT, env=env,
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                finally:
                    cat.stdout.close()
                    cat.wait()
                if r.returncode == 0:
                    ok = not r.stderr and self.read("piped.nt") == expected
                else:
                    ok = r.returncode == 1 and r.stderr == NO_MEMORY
                if not ok:
                    self.fail(name, "status %d, message %r" % (r.returncode, r.stderr[:200]))
                for t in temporaries(self.folder):
                    self.fail(name, "temporary file left: %s" % t)
                    os.unlink(self.path(t))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prog", required=True)
    parser.add_argument("--sanitized", action="store_true")
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-output-") as folder:
        t = Test(os.path.abspath(opts.prog), folder)
        t.interrupted()
        t.sigpipe()
        t.before_root()
        t.folder_moved()
        t.open_fails_at_root()
        t.two_runs()
        t.check_report()
        if not opts.sanitized:
            t.out_of_memory()
    print("%d failures" % len(t.failures))
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
