#!/usr/bin/env python3
"""An interrupt in the middle of a run of the Windows program, under its
emulator: the output that was there stays, the temporary file goes,
"Interrupted" and status 1. (The native program's interrupts are in
output_test.py; on Windows the temporary file is open while the interrupt
removes it, which is what this checks.)

    interrupt_check.py --prog PATH [--emulator CMD]
"""
import argparse
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

from output_test import UNFINISHED, temporaries

# Each wait, well within the test's time limit, so that a run that does not
# end is reported.
TIMEOUT = 30


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prog", required=True)
    ap.add_argument("--emulator", default="")
    args = ap.parse_args()
    prog = shlex.split(args.emulator) + [os.path.abspath(args.prog)]
    old = b"the result of an earlier run\r\n"
    problems = []
    # Wine's first program on a server starts Wine's own services, and an
    # interrupt that comes before they are up is never delivered: one run
    # first, so that the interrupted one is not the first.
    subprocess.run(prog + ["--version"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    with tempfile.TemporaryDirectory(prefix="crmset2rdf-interrupt-") as folder:
        out = os.path.join(folder, "interrupted.rdf")
        with open(out, "wb") as f:
            f.write(old)
        proc = subprocess.Popen(prog + ["-", "interrupted.rdf"], cwd=folder, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The run has its temporary file and waits for the rest on the pipe.
        proc.stdin.write(UNFINISHED)
        proc.stdin.flush()
        deadline = time.monotonic() + TIMEOUT
        while not temporaries(folder) and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.05)
        if not temporaries(folder):
            problems.append("no temporary file came (status %s)" % proc.poll())
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        try:
            _, err = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            problems.append("did not end")
            err = None
        if err is not None and (proc.returncode != 1 or err != b"Interrupted\n"):
            problems.append("status %d, message %r" % (proc.returncode, err[:200]))
        with open(out, "rb") as f:
            if f.read() != old:
                problems.append("the old output was changed")
        if temporaries(folder):
            problems.append("temporary files left: %s" % temporaries(folder))
    for p in problems:
        print("FAIL interrupted: " + p)
    if problems:
        return 1
    print("interrupted: the old output stays, no temporary file left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
