#!/usr/bin/env python3
"""Runs the table of cases in cases.py against the built program.

Each case writes its input into a fresh folder, runs the program there
(through an emulator command when one is given) with a timeout, and compares
the exit status, standard output, standard error and the output file's bytes
exactly.

    run_cases.py --prog PATH [--emulator CMD] [--group G] [--list]
                 [--env NAME=VALUE]... [--pieces N,N,...] [--sanitized] [--skip-huge]

--env sets a variable in the program's environment; --pieces sets
CRMSET2RDF_PIECE too, to each size in turn, one per case in table order, so
that a case always runs with the same piece size.
"""
import argparse
import os
import resource
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

TIMEOUT = 20
# Under load Wine now and then fails to start a program at all (status 1, no
# message, no output file) or starts it too slowly. The program is
# deterministic, so a real fault repeats on every try.
EMULATOR_TRIES = 3


def fill(template, env):
    if isinstance(template, bytes):
        for key, value in env.items():
            template = template.replace(b"{" + key.encode() + b"}", os.fsencode(value))
        return template
    for key, value in env.items():
        template = template.replace("{" + key + "}", value)
    return template


def show(data, limit=600):
    if data is None:
        return "(no file)"
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "... (%d bytes)" % len(data)


def program_name(prog, emulator):
    """The program's path as the program itself sees it: Wine hands a Windows
    program its full path on drive Z:."""
    if emulator and prog.lower().endswith(".exe"):
        return "Z:" + prog.replace("/", "\\")
    return prog


def run_kept_open(command, data, folder, env):
    """Runs the program with `data` on a standard input whose writer keeps the
    pipe open after it, as a producer that has not finished would; the run
    must end on its own, long before the pipe would close."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err, cwd=folder, env=env)
        try:
            try:
                proc.stdin.write(data)
                proc.stdin.flush()
            except BrokenPipeError:
                pass  # it ended before reading its input, as a refusal does
            proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        finally:
            try:
                proc.stdin.close()
            except BrokenPipeError:
                pass
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, proc.returncode, out.read(), err.read())


def run_case(case, prog, emulator, environ):
    if case.env:
        environ = dict(environ, **case.env)
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-") as folder:
        env = {"DIR": folder, "IN": os.path.join(folder, "in.crm"),
               "OUT": os.path.join(folder, "out.rdf"), "PROG": program_name(prog, emulator)}
        if case.input is not None:
            with open(env["IN"], "wb") as f:
                f.write(case.input)
        if case.setup:
            case.setup(env)
        args = [fill(a, env) for a in case.args]
        feed = {"input": case.stdin} if case.stdin is not None else {"stdin": subprocess.DEVNULL}
        opened = []
        if case.stdin_path:
            opened.append(open(fill(case.stdin_path, env), "rb"))
            feed = {"stdin": opened[-1]}
        out_to = subprocess.PIPE
        if case.stdout_path:
            opened.append(open(fill(case.stdout_path, env), "ab"))
            out_to = opened[-1]
        if case.memory_limit:
            feed["preexec_fn"] = lambda: resource.setrlimit(resource.RLIMIT_AS, (case.memory_limit,) * 2)
        try:
            if case.keep_open:
                proc = run_kept_open(emulator + [prog] + args, case.stdin, folder, environ)
            else:
                proc = subprocess.run(emulator + [prog] + args, stdout=out_to, stderr=subprocess.PIPE,
                                      timeout=TIMEOUT, cwd=folder, env=environ, **feed)
        except subprocess.TimeoutExpired:
            return ["timed out after %d s" % TIMEOUT]
        finally:
            for f in opened:
                f.close()
        if proc.stdout is None:
            proc.stdout = b""

        faults = []
        if proc.returncode != case.status:
            faults.append("status %d, expected %d" % (proc.returncode, case.status))
        if proc.stdout != case.stdout:
            faults.append("stdout %s\n   expected %s" % (show(proc.stdout), show(case.stdout)))
        err = fill(case.err, env)
        if proc.stderr != err:
            faults.append("stderr %s\n   expected %s" % (show(proc.stderr), show(err)))
        if case.out is not cases.ANY:
            out_path = fill(case.out_path, env)
            got = None
            if os.path.isfile(out_path):
                with open(out_path, "rb") as f:
                    got = f.read()
            if got != case.out:
                faults.append("output %s\n   expected %s" % (show(got), show(case.out)))
        if case.input is not None and os.path.exists(env["IN"]):
            with open(env["IN"], "rb") as f:
                if f.read() != case.input:
                    faults.append("the input file was changed")
        left = [name for name in os.listdir(folder) if name.startswith(".crmset2rdf-")]
        if left:
            faults.append("temporary files left behind: %s" % ", ".join(left))
        if case.check:
            faults += case.check(env)
        return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prog", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--group")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set in the program's environment (repeatable)")
    parser.add_argument("--pieces", help="piece sizes, one per case in turn: CRMSET2RDF_PIECE")
    parser.add_argument("--sanitized", action="store_true", help="skip cases that limit memory")
    parser.add_argument("--skip-huge", action="store_true",
                        help="skip the cases of a hundred megabytes (under ThreadSanitizer one outlasts its time limit)")
    parser.add_argument("--skipped", action="store_true",
                        help="list the cases that the emulated program skips, and exit 77")
    opts = parser.parse_args()
    emulator = shlex.split(opts.emulator)
    prog = os.path.abspath(opts.prog)
    native = not emulator
    environ = dict(os.environ)
    for setting in opts.env:
        name, sep, value = setting.partition("=")
        if not sep or not name:
            parser.error("--env takes NAME=VALUE, not %r" % setting)
        environ[name] = value
    pieces = [int(p) for p in opts.pieces.split(",")] if opts.pieces else []

    table = [c for c in cases.CASES if opts.group in (None, c.group)]
    if opts.skipped:
        for c in table:
            if c.posix_only and not native:
                print("SKIPPED %s/%s: needs a POSIX device, pipe or link" % (c.group, c.name))
        return 77
    if opts.list:
        for c in table:
            print(c.group, c.name)
        return 0
    if not table:
        print("no cases in group %r" % opts.group)
        return 1

    failed = skipped = 0
    for number, case in enumerate(table):
        if pieces:
            environ["CRMSET2RDF_PIECE"] = str(pieces[number % len(pieces)])
        if case.posix_only and not native:
            print("SKIP %s/%s (needs a POSIX device or terminal)" % (case.group, case.name))
            skipped += 1
            continue
        if case.memory_limit and opts.sanitized:
            print("SKIP %s/%s (a sanitized build cannot run with limited memory)" % (case.group, case.name))
            skipped += 1
            continue
        if case.huge and opts.skip_huge:
            print("SKIP %s/%s (too slow under ThreadSanitizer; the same case of 1 MB runs)" % (case.group, case.name))
            skipped += 1
            continue
        case = cases.made(case)
        faults = run_case(case, prog, emulator, environ)
        tries = 1
        while faults and emulator and tries < EMULATOR_TRIES:
            tries += 1
            print("RETRY %s/%s: %s" % (case.group, case.name, faults[0].splitlines()[0]))
            faults = run_case(case, prog, emulator, environ)
        if faults:
            failed += 1
            print("FAIL %s/%s%s" % (case.group, case.name,
                                    " (CRMSET2RDF_PIECE=%s)" % environ["CRMSET2RDF_PIECE"] if pieces else ""))
            for fault in faults:
                print("   " + fault)
    print("%d cases, %d failed, %d skipped" % (len(table), failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
