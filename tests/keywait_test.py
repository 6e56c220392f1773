#!/usr/bin/env python3
"""After a failure the program waits for one key, but only on a terminal.

    keywait_test.py PROG
"""
import os
import pty
import subprocess
import sys
import termios
import time

USAGE = "Utilitzacio: {} fileIn fileOut\n"


def wait_exit(proc, seconds):
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def on_terminal(prog):
    master, slave = pty.openpty()
    proc = subprocess.Popen([prog], stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if wait_exit(proc, 1.0) is not None:
            return ["exited before a key was pressed"]
        faults = []
        mode = termios.tcgetattr(slave)[3]
        if mode & (termios.ECHO | termios.ICANON):
            faults.append("the terminal still echoes or buffers lines while waiting")
        os.write(master, b"k")  # one key, no Enter
        status = wait_exit(proc, 10)
        if status != 1:
            return faults + ["status %r after the key, expected 1" % status]
        mode = termios.tcgetattr(slave)[3]
        if not (mode & termios.ECHO and mode & termios.ICANON):
            faults.append("the terminal was not restored")
        err = proc.stderr.read().decode()
        if err != USAGE.format(prog):
            faults.append("stderr %r" % err)
        return faults
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(master)
        os.close(slave)


def on_open_pipe(prog):
    # A pipe that stays open and never delivers a key: a script must not hang.
    proc = subprocess.Popen([prog], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status = wait_exit(proc, 10)
    if status is None:
        proc.kill()
        proc.wait()
        return ["waited with standard input not a terminal"]
    proc.stdin.close()
    return [] if status == 1 else ["status %r, expected 1" % status]


def main():
    prog = os.path.abspath(sys.argv[1])
    failed = 0
    for test in (on_terminal, on_open_pipe):
        faults = test(prog)
        print("%s %s" % ("FAIL" if faults else "ok", test.__name__))
        for fault in faults:
            print("   " + fault)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
